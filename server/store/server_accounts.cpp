/*
 * Stores server accounts with salted password hashes and checks passwords against them. set()
 * validates the name and the length, hashes and writes; verify() reads the stored text and lets
 * matches() hash the offered password again with the salt and iteration count found in it. Both
 * keep the slow hashing outside the database lock, so that other calls need not wait for it.
 */
#include "server_accounts.h"

#include "login_store.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <QStringList>

namespace lingora::server {
namespace {

// Used for new hashes only; matches() takes the count from the stored text, so changing it keeps
// existing passwords working.
constexpr unsigned kIterations = 600'000; // PBKDF2-HMAC-SHA256 as recommended in 2023
constexpr int kSaltBytes = 16;
// Stored hashes of another length never match, so changing this would shut out every existing
// account.
constexpr int kHashBytes = 32;
const QString kScheme = QStringLiteral("pbkdf2-sha256");

QByteArray pbkdf2(const QByteArray& password, const QByteArray& salt, unsigned iterations) {
    // The casts are there because gnutls_datum_t has no const pointer; the key and salt are only
    // read.
    gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(password.constData())),
                       unsigned(password.size())};
    gnutls_datum_t saltDatum{reinterpret_cast<unsigned char*>(const_cast<char*>(salt.constData())),
                             unsigned(salt.size())};
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (gnutls_pbkdf2(GNUTLS_MAC_SHA256, &key, &saltDatum, iterations, out.data(), size_t(out.size())) < 0)
        throw StoreError("cannot hash the password (PBKDF2)");
    return out;
}

bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    // Gathers the differences of all bytes instead of stopping at the first, so the time taken
    // does not show where they differ.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// The result reads scheme$iterations$salt$hash. Base64 never contains a dollar sign, so matches()
// can split on it. A fresh salt makes two hashes of one password differ, which is why they cannot
// be compared as text.
QString ServerAccounts::hashPassword(const QString& password) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    if (gnutls_rnd(GNUTLS_RND_RANDOM, salt.data(), size_t(salt.size())) < 0)
        throw StoreError("no random bytes for the password's salt");
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, kIterations);
    return QStringList{kScheme, QString::number(kIterations), QString::fromLatin1(salt.toBase64()),
                       QString::fromLatin1(hash.toBase64())}
        .join(QLatin1Char('$'));
}

bool ServerAccounts::matches(const QString& stored, const QString& password) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    // value() gives an empty text when the part is missing, so this line can come before the check
    // for four parts.
    const unsigned iterations = parts.value(1).toUInt(&ok);
    if (parts.size() != 4 || parts[0] != kScheme || !ok || iterations == 0) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromBase64(parts[3].toLatin1());
    return sameBytes(pbkdf2(password.toUtf8(), salt, iterations), hash);
}

bool ServerAccounts::set(const QString& name, const QString& password, qint64 nowMs, QString* why) {
    if (const QString problem = LoginStore::accountNameProblem(name); !problem.isEmpty()) {
        *why = problem;
        return false;
    }
    if (password.size() < kMinPasswordLength || password.size() > kMaxPasswordLength) {
        *why = QStringLiteral("the password must have %1 to %2 characters")
                   .arg(kMinPasswordLength)
                   .arg(kMaxPasswordLength);
        return false;
    }
    const QString stored = hashPassword(password);
    auto lock = db_.lock();
    // An existing name gets the new password and keeps its created_at.
    db_.prepare("INSERT INTO server_accounts(name, password, created_at) VALUES(?, ?, ?) "
                "ON CONFLICT(name) DO UPDATE SET password = excluded.password")
        .bind(1, name)
        .bind(2, stored)
        .bind(3, nowMs)
        .run();
    return true;
}

bool ServerAccounts::verify(const QString& name, const QString& password) {
    QString stored;
    {
        auto lock = db_.lock();
        auto row = db_.prepare("SELECT password FROM server_accounts WHERE name = ?");
        row.bind(1, name);
        if (row.next()) stored = row.text(0);
    }
    // Bounds the text that gets hashed; set() accepts no longer password, so no valid one is
    // refused.
    if (password.size() > kMaxPasswordLength) return false;
    if (stored.isEmpty()) {
        // The same work as for a real account, so that the answer's time does not tell which exist.
        pbkdf2(password.toUtf8(), QByteArray(kSaltBytes, '\0'), kIterations);
        return false;
    }
    return matches(stored, password);
}

} // namespace lingora::server
