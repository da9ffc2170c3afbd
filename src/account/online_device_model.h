// The devices on which the account is signed in, as the account page lists them.
#pragma once

#include "device.pb.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace lingora {

class OnlineDeviceModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by AccountController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

  public:
    enum Role { LocalIdRole = Qt::UserRole + 1, TitleRole, IsCurrentRole, LastOnlineRole, DeviceNameRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setDevices(std::vector<device::OnlineDevice> devices);
    const device::OnlineDevice* at(int row) const;
    bool isCurrent(int row) const;

    // "当前设备" for this installation, else the id cut to 15 characters when longer than 14.
    static QString title(const QString& localId, const QString& ownLocalId);
    // "上次在线：" and the date of a date-time text as yyyy-MM-dd (nothing after it when absent).
    static QString lastOnline(const QString& lastTime);

  signals:
    void countChanged();

  private:
    std::vector<device::OnlineDevice> devices_;
};

} // namespace lingora
