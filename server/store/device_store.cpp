/*
 * Records which installation is signed in to which account, one devices row for each pair of
 * identifier and local_id. signIn() writes the account and the device, takes surplus devices
 * offline and reads the result back, all in one transaction; touch() and signOff() later update
 * such rows, and the other public methods only read. Signing off clears the online flag and leaves
 * the row, so its id survives until the next sign-in. The private helpers take no lock themselves
 * and rely on the public caller holding db_.lock().
 */
#include "device_store.h"

namespace lingora::server {
namespace {

// readDevice() reads these by position, so a column added or moved here must change there as well.
constexpr const char* kDeviceColumns = "id, identifier, local_id, device_id, device_name, app_version, "
                                       "sys_version, login_time, last_time, online";

DeviceRecord readDevice(const Statement& row) {
    DeviceRecord d;
    d.id = row.int64(0);
    d.identifier = row.text(1);
    d.localId = row.text(2);
    d.deviceId = row.text(3);
    d.deviceName = row.text(4);
    d.appVersion = row.text(5);
    d.sysVersion = row.text(6);
    d.loginTimeMs = row.int64(7);
    d.lastTimeMs = row.int64(8);
    d.online = row.int64(9) != 0;
    return d;
}

} // namespace

// The returned signedOff names only this account's devices that went over the limit; an account
// the installation leaves behind by switching is not reported.
SignedInDevice DeviceStore::signIn(const SignInRequest& request, qint64 nowMs) {
    auto lock = db_.lock();
    Transaction tx(db_);
    saveAccount(request, nowMs);
    // An installation is signed in to one account at a time.
    db_.prepare("UPDATE devices SET online = 0 WHERE local_id = ? AND identifier <> ? AND online = 1")
        .bind(1, request.localId)
        .bind(2, request.identifier)
        .run();
    saveDevice(request, nowMs);
    SignedInDevice out;
    out.signedOff = enforceLimit(request.identifier, request.localId);
    // saveDevice() wrote this row earlier in the same transaction, which is why find() is
    // dereferenced without a check.
    out.device = *find(request.identifier, request.localId);
    out.account = account(request.identifier);
    tx.commit();
    return out;
}

void DeviceStore::saveAccount(const SignInRequest& request, qint64 nowMs) {
    // A known account keeps its first created_at, because the conflict leaves the row alone.
    db_.prepare("INSERT INTO accounts(identifier, created_at) VALUES(?, ?) ON CONFLICT DO NOTHING")
        .bind(1, request.identifier)
        .bind(2, nowMs)
        .run();
    // An empty name or email leaves in place what an earlier sign-in stored.
    if (!request.fullName.isEmpty()) {
        db_.prepare("UPDATE accounts SET full_name = ? WHERE identifier = ?")
            .bind(1, request.fullName)
            .bind(2, request.identifier)
            .run();
    }
    if (!request.email.isEmpty()) {
        db_.prepare("UPDATE accounts SET email = ? WHERE identifier = ?")
            .bind(1, request.email)
            .bind(2, request.identifier)
            .run();
    }
}

void DeviceStore::saveDevice(const SignInRequest& r, qint64 nowMs) {
    // Updating first lets a returning installation keep its id and go online again. Empty versions
    // overwrite the stored ones here, unlike in touch(). The activity number is counted over all
    // accounts: if the highest is 7, this row gets 8.
    db_.prepare("UPDATE devices SET device_id = ?, device_name = ?, app_version = ?, sys_version = ?, "
                "login_time = ?, last_time = ?, online = 1, "
                "activity = (SELECT COALESCE(MAX(activity), 0) + 1 FROM devices) "
                "WHERE identifier = ? AND local_id = ?")
        .bind(1, r.deviceId)
        .bind(2, r.deviceName)
        .bind(3, r.appVersion)
        .bind(4, r.sysVersion)
        .bind(5, nowMs)
        .bind(6, nowMs)
        .bind(7, r.identifier)
        .bind(8, r.localId)
        .run();
    // changes() speaks of the latest statement, so it has to be read before another one runs.
    if (db_.changes() > 0) return;
    // MAX without GROUP BY yields one row even from an empty table, so the very first insert works
    // too: MAX(id) is NULL, the id becomes kFirstDeviceId (4294967297) and the activity 1. The
    // next new device gets 4294967298.
    db_.prepare("INSERT INTO devices(id, identifier, local_id, device_id, device_name, app_version, "
                "sys_version, login_time, last_time, online, activity) "
                "SELECT COALESCE(MAX(id) + 1, ?), ?, ?, ?, ?, ?, ?, ?, ?, 1, COALESCE(MAX(activity), 0) + 1 "
                "FROM devices")
        .bind(1, kFirstDeviceId)
        .bind(2, r.identifier)
        .bind(3, r.localId)
        .bind(4, r.deviceId)
        .bind(5, r.deviceName)
        .bind(6, r.appVersion)
        .bind(7, r.sysVersion)
        .bind(8, nowMs)
        .bind(9, nowMs)
        .run();
}

QStringList DeviceStore::enforceLimit(const QString& identifier, const QString& keepLocalId) {
    // The device signing in is left out of the query, so it can never be the one taken offline.
    auto others = db_.prepare("SELECT local_id FROM devices WHERE identifier = ? AND online = 1 "
                              "AND local_id <> ? ORDER BY activity DESC");
    others.bind(1, identifier).bind(2, keepLocalId);
    QStringList surplus;
    for (int kept = 0; others.next();) {
        // One of the kMaxOnlineDevices places belongs to keepLocalId, which leaves two for the
        // others. With others at activity 9, 7 and 4, the first two stay and the one at 4 is
        // surplus.
        if (kept < kMaxOnlineDevices - 1)
            ++kept;
        else
            surplus << others.text(0);
    }
    for (const QString& localId : surplus) {
        db_.prepare("UPDATE devices SET online = 0 WHERE identifier = ? AND local_id = ?")
            .bind(1, identifier)
            .bind(2, localId)
            .run();
    }
    return surplus;
}

std::optional<SignedInDevice> DeviceStore::touch(const QString& identifier, const QString& localId,
                                                 const QString& appVersion, const QString& sysVersion,
                                                 qint64 nowMs) {
    auto lock = db_.lock();
    // An empty version keeps the stored one: NULLIF turns it into NULL and COALESCE falls back to
    // the column. The online = 1 condition stops a heartbeat from bringing a signed-off device
    // back.
    db_.prepare("UPDATE devices SET last_time = ?, app_version = COALESCE(NULLIF(?, ''), app_version), "
                "sys_version = COALESCE(NULLIF(?, ''), sys_version), "
                "activity = (SELECT COALESCE(MAX(activity), 0) + 1 FROM devices) "
                "WHERE identifier = ? AND local_id = ? AND online = 1")
        .bind(1, nowMs)
        .bind(2, appVersion)
        .bind(3, sysVersion)
        .bind(4, identifier)
        .bind(5, localId)
        .run();
    if (db_.changes() == 0) return std::nullopt;
    // The update has just matched this row, so find() has a result; signedOff stays empty because
    // a heartbeat displaces nobody.
    return SignedInDevice{*find(identifier, localId), account(identifier), {}};
}

int DeviceStore::signOff(const QString& identifier, const QString& localId) {
    auto lock = db_.lock();
    // The identifier is bound twice because each placeholder gets its own number. When it is empty
    // the first half of the OR holds for every account; the result counts the rows changed, 0 if
    // the installation was already offline.
    db_.prepare(
           "UPDATE devices SET online = 0 WHERE local_id = ? AND online = 1 AND (? = '' OR identifier = ?)")
        .bind(1, localId)
        .bind(2, identifier)
        .bind(3, identifier)
        .run();
    return int(db_.changes());
}

std::vector<DeviceRecord> DeviceStore::online(const QString& identifier) {
    auto lock = db_.lock();
    auto row = db_.prepare((QByteArray("SELECT ") + kDeviceColumns +
                            " FROM devices WHERE identifier = ? AND online = 1 ORDER BY activity DESC")
                               .constData());
    row.bind(1, identifier);
    std::vector<DeviceRecord> out;
    while (row.next())
        out.push_back(readDevice(row));
    return out;
}

std::optional<QString> DeviceStore::accountOf(const QString& localId) {
    auto lock = db_.lock();
    // Should several accounts show the installation online, the most recently active one wins.
    auto row = db_.prepare(
        "SELECT identifier FROM devices WHERE local_id = ? AND online = 1 ORDER BY activity DESC LIMIT 1");
    row.bind(1, localId);
    if (!row.next()) return std::nullopt;
    return row.text(0);
}

bool DeviceStore::isOnline(const QString& identifier, const QString& localId) {
    auto lock = db_.lock();
    const auto device = find(identifier, localId);
    return device && device->online;
}

bool DeviceStore::isSignedOff(qint64 recordId) {
    auto lock = db_.lock();
    auto row = db_.prepare("SELECT online FROM devices WHERE id = ?");
    row.bind(1, recordId);
    // An unknown id gives false, just like an online device, so false does not prove that the
    // record exists.
    return row.next() && row.int64(0) == 0;
}

std::optional<DeviceRecord> DeviceStore::find(const QString& identifier, const QString& localId) {
    auto row = db_.prepare(
        (QByteArray("SELECT ") + kDeviceColumns + " FROM devices WHERE identifier = ? AND local_id = ?")
            .constData());
    row.bind(1, identifier).bind(2, localId);
    if (!row.next()) return std::nullopt;
    return readDevice(row);
}

AccountRecord DeviceStore::account(const QString& identifier) {
    auto row = db_.prepare("SELECT identifier, full_name, email FROM accounts WHERE identifier = ?");
    row.bind(1, identifier);
    // An account without a row still yields a usable record: the identifier asked for, with empty
    // name and email.
    if (!row.next()) return {identifier, {}, {}};
    return {row.text(0), row.text(1), row.text(2)};
}

} // namespace lingora::server
