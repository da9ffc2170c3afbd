// The account page ("在线设备"): the online devices, taking another device offline, signing out and
// deleting the account.
#pragma once

#include "online_device_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace lingora {

class AccountController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(OnlineDeviceModel* devices READ devices CONSTANT)

  public:
    explicit AccountController(QObject* parent = nullptr);

    OnlineDeviceModel* devices() { return &devices_; }

    // Reloads the list; a failed call or a code other than 0 keeps the list shown.
    QCoro::Task<void> loadData();
    Q_INVOKABLE void reload();
    // "下线" on a row.
    Q_INVOKABLE void takeOffline(int row);
    // "退出登录".
    Q_INVOKABLE void signOut();
    // "注销账号": the deletion dialog.
    Q_INVOKABLE void openDeregister();

  private:
    QCoro::Task<void> confirmTakeOffline(QString localId);
    QCoro::Task<void> runSignOut();

    OnlineDeviceModel devices_;
    bool signingOut_ = false;
};

// The account deletion dialog's two actions.
class DeregisterController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

  public:
    using QObject::QObject;
    bool busy() const { return busy_; }

    Q_INVOKABLE void cancel();
    // Forgets the device id, signs out on the server and locally, then asks the dialog to close.
    Q_INVOKABLE void confirm();

  signals:
    void busyChanged();
    void finished(bool deregistered);

  private:
    QCoro::Task<void> run();
    void setBusy(bool busy);
    bool busy_ = false;
};

} // namespace lingora
