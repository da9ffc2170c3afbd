// The accounts of this server that may confirm a QR sign-in: a name and a password, kept as a slow
// salted hash (PBKDF2-HMAC-SHA256), so that a copy of the database does not give the passwords away.
#pragma once

#include "database.h"

namespace lingora::server {

class ServerAccounts {
  public:
    // Shorter passwords are refused when an account is made.
    static constexpr int kMinPasswordLength = 8;
    static constexpr int kMaxPasswordLength = 1024;

    explicit ServerAccounts(Database& db) : db_(db) {}

    // Makes the account, or gives an existing one a new password; false (with why) for an unusable
    // name or password.
    bool set(const QString& name, const QString& password, qint64 nowMs, QString* why);
    // True when the account exists and the password is its own. As slow as the hash on purpose,
    // also for names that do not exist.
    bool verify(const QString& name, const QString& password);

    // "pbkdf2-sha256$iterations$salt$hash" (salt and hash in base64).
    static QString hashPassword(const QString& password);
    static bool matches(const QString& stored, const QString& password);

  private:
    Database& db_;
};

} // namespace lingora::server
