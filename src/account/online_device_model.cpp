/*
 * Serves a vector of device messages to QML as a flat list that setDevices replaces whole. data
 * turns the raw protobuf strings into display text through the static helpers title and
 * lastOnline. Which row is this installation is not stored: ids are compared with the one in
 * Settings at each read.
 */
#include "online_device_model.h"

#include "app_global.h"
#include "settings.h"

#include <QDateTime>

namespace lingora {

namespace {
QString ownLocalId() {
    return Settings::global().localId().value_or(QString());
}
QString text(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

int OnlineDeviceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(devices_.size());
}

QVariant OnlineDeviceModel::data(const QModelIndex& index, int role) const {
    // Refuses child, foreign and out-of-range indexes, which keeps the unchecked vector access
    // below in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& d = devices_[std::size_t(index.row())];
    switch (role) {
    case LocalIdRole:
        return text(d.localid());
    case Qt::DisplayRole:
    case TitleRole:
        return title(text(d.localid()), ownLocalId());
    case IsCurrentRole:
        return isCurrent(index.row());
    case LastOnlineRole:
        return lastOnline(text(d.lasttime()));
    case DeviceNameRole:
        return text(d.devicename());
    default:
        return {};
    }
}

QHash<int, QByteArray> OnlineDeviceModel::roleNames() const {
    return {{LocalIdRole, "localId"},
            {TitleRole, "title"},
            {IsCurrentRole, "isCurrent"},
            {LastOnlineRole, "lastOnline"},
            {DeviceNameRole, "deviceName"}};
}

// Pointers handed out by at() end with the old vector. The sizes are compared before the move but
// countChanged comes after the reset, so a binding on count reads the new size.
void OnlineDeviceModel::setDevices(std::vector<device::OnlineDevice> devices) {
    const bool countChanges = devices.size() != devices_.size();
    beginResetModel();
    devices_ = std::move(devices);
    endResetModel();
    if (countChanges) emit countChanged();
}

const device::OnlineDevice* OnlineDeviceModel::at(int row) const {
    if (row < 0 || row >= int(devices_.size())) return nullptr;
    return &devices_[std::size_t(row)];
}

// While this installation has no id, no row is current, not even one whose own id is empty.
bool OnlineDeviceModel::isCurrent(int row) const {
    const auto* d = at(row);
    const QString own = ownLocalId();
    return d && !own.isEmpty() && text(d->localid()) == own;
}

QString OnlineDeviceModel::title(const QString& localId, const QString& ownLocalId) {
    if (!ownLocalId.isEmpty() && localId == ownLocalId) return QStringLiteral("当前设备");
    // A 20-character id loses its last five characters; one of exactly 15 comes back whole.
    return localId.size() > 14 ? localId.left(15) : localId;
}

QString OnlineDeviceModel::lastOnline(const QString& lastTime) {
    const QString prefix = QStringLiteral("上次在线：");
    const QString t = lastTime.trimmed();
    if (t.isEmpty()) return prefix;
    QDateTime when = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // A text that does not fit gives an invalid value, not an exception, so the formats can be
    // tried in turn.
    if (!when.isValid()) when = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(t, Qt::ISODate);
    if (!when.isValid()) {
        // Last resort: ten leading characters that form a date are enough, so "2024-05-01 evening"
        // still shows 2024-05-01.
        const QDate day = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
        return day.isValid() ? prefix + day.toString(QStringLiteral("yyyy-MM-dd")) : prefix;
    }
    return prefix + when.date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace lingora
