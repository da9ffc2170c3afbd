// Accounts and their devices: sign-in, activity, sign-off and the online-device limit. Every
// sign-in and heartbeat takes the next activity number, so "least recently active" is exact even
// within one millisecond.
#pragma once

#include "database.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace lingora::server {

struct DeviceRecord {
    qint64 id = 0;
    QString identifier;
    QString localId;
    QString deviceId;
    QString deviceName;
    QString appVersion;
    QString sysVersion;
    qint64 loginTimeMs = 0;
    qint64 lastTimeMs = 0;
    bool online = false;
};

struct AccountRecord {
    QString identifier;
    QString fullName;
    QString email;
};

// What a sign-in tells about the account and the installation.
struct SignInRequest {
    QString identifier;
    QString localId;
    QString deviceId;
    QString deviceName;
    QString appVersion;
    QString sysVersion;
    QString fullName;
    QString email;
};

struct SignedInDevice {
    DeviceRecord device;
    AccountRecord account;
    QStringList signedOff; // localIds taken offline to make room
};

class DeviceStore {
  public:
    static constexpr int kMaxOnlineDevices = 3;
    // Ids start above 2^32 so that clients must keep them as 64-bit values.
    static constexpr qint64 kFirstDeviceId = (qint64(1) << 32) + 1;

    explicit DeviceStore(Database& db) : db_(db) {}

    SignedInDevice signIn(const SignInRequest& request, qint64 nowMs);
    // Marks an online device active; nothing when it is unknown or signed off.
    std::optional<SignedInDevice> touch(const QString& identifier, const QString& localId,
                                        const QString& appVersion, const QString& sysVersion, qint64 nowMs);
    // Signs the installation off from that account, or from every account when identifier is empty.
    int signOff(const QString& identifier, const QString& localId);
    std::vector<DeviceRecord> online(const QString& identifier);
    // The account an installation is currently signed in to.
    std::optional<QString> accountOf(const QString& localId);
    bool isOnline(const QString& identifier, const QString& localId);
    // Whether the device record with this id exists and is signed off.
    bool isSignedOff(qint64 recordId);

  private:
    void saveAccount(const SignInRequest& request, qint64 nowMs);
    void saveDevice(const SignInRequest& request, qint64 nowMs);
    QStringList enforceLimit(const QString& identifier, const QString& keepLocalId);
    std::optional<DeviceRecord> find(const QString& identifier, const QString& localId);
    AccountRecord account(const QString& identifier);

    Database& db_;
};

} // namespace lingora::server
