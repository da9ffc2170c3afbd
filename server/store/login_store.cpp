/*
 * Carries a QR login from request to delivery in the logins table. create() stores a token with no
 * account, confirm() fills in the account, and takeConfirmed() hands that account to the
 * installation that asked and marks it delivered. The account column is the state: NULL means
 * still waiting, anything else means confirmed. Expiry is worked out from the caller's nowMs at
 * each call, and old rows are deleted only when create() runs purge().
 */
#include "login_store.h"

#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <limits>

namespace lingora::server {
namespace {

constexpr int kMaxAccountLength = 64;

QString randomToken() {
    // Four 32-bit words make 16 bytes, written as 32 hex digits. The token alone finds a login in
    // confirm(), so it comes from the operating system's generator and not from a seeded sequence.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// Expects the columns token, local_id, device_name, created_at in that order, as pending() and
// allPending() select them.
PendingLogin readPending(const Statement& row) {
    return {row.text(0), row.text(1), row.text(2), row.int64(3)};
}

} // namespace

QString LoginStore::create(const QString& localId, const QString& deviceName, qint64 nowMs) {
    const QString token = randomToken();
    auto lock = db_.lock();
    // Purging before the insert leaves at most kMaxPending - 1 waiting logins, so the new one fits
    // and is not itself a candidate for removal.
    purge(nowMs);
    db_.prepare("INSERT INTO logins(token, local_id, device_name, created_at) VALUES(?, ?, ?, ?)")
        .bind(1, token)
        .bind(2, localId)
        .bind(3, deviceName)
        .bind(4, nowMs)
        .run();
    return token;
}

void LoginStore::purge(qint64 nowMs) {
    // An expired sign-in is still told as expired for one more window, then forgotten; so is a
    // confirmed one its device never collected.
    const qint64 cutoff = nowMs - 2 * kConfirmWindowMs;
    // The cutoff lies 20 minutes back. A waiting login made 15 minutes ago stays and is answered
    // as expired; one made 25 minutes ago is gone and its token is unknown. Confirmed rows are
    // timed from their confirmation instead.
    db_.prepare("DELETE FROM logins WHERE (account IS NULL AND created_at < ?) OR "
                "(account IS NOT NULL AND confirmed_at < ?)")
        .bind(1, cutoff)
        .bind(2, cutoff)
        .run();
    // Room for the one about to be made.
    db_.prepare("DELETE FROM logins WHERE token IN (SELECT token FROM logins WHERE account IS NULL "
                "ORDER BY created_at DESC LIMIT ? OFFSET ?)")
        .bind(1, std::numeric_limits<qint64>::max())
        .bind(2, kMaxPending - 1)
        .run();
}

Confirmation LoginStore::confirm(const QString& token, const QString& account, qint64 nowMs) {
    Confirmation out;
    out.account = account.trimmed();
    // A bad name is turned down before the database is touched, so this outcome carries no
    // localId.
    if (!accountNameProblem(out.account).isEmpty()) {
        out.outcome = ConfirmOutcome::BadAccount;
        return out;
    }
    auto lock = db_.lock();
    // Reading the state and writing the account share one transaction, so that two confirmations
    // of one token cannot both find it waiting.
    Transaction tx(db_);
    auto row = db_.prepare("SELECT local_id, created_at, account FROM logins WHERE token = ?");
    row.bind(1, token);
    // The outcome still has its default here, UnknownToken.
    if (!row.next()) return out;
    out.localId = row.text(0);
    // Use is checked before age, so a confirmed login is told as used however old it is. Exactly
    // 600000 ms after creation a waiting one can still be confirmed, at 600001 ms it has expired;
    // pending() draws the same line.
    if (!row.isNull(2))
        out.outcome = ConfirmOutcome::AlreadyUsed;
    else if (nowMs - row.int64(1) > kConfirmWindowMs)
        out.outcome = ConfirmOutcome::Expired;
    else
        out.outcome = ConfirmOutcome::Confirmed;
    if (out.outcome != ConfirmOutcome::Confirmed) return out;
    db_.prepare("UPDATE logins SET account = ?, confirmed_at = ? WHERE token = ?")
        .bind(1, out.account)
        .bind(2, nowMs)
        .bind(3, token)
        .run();
    // The account exists from the confirmation on, before any device has signed in to it.
    db_.prepare("INSERT INTO accounts(identifier, created_at) VALUES(?, ?) ON CONFLICT DO NOTHING")
        .bind(1, out.account)
        .bind(2, nowMs)
        .run();
    tx.commit();
    return out;
}

std::optional<PendingLogin> LoginStore::pending(const QString& token, qint64 nowMs) {
    auto lock = db_.lock();
    // Unknown, confirmed and expired tokens all give nothing; only confirm() tells them apart.
    auto row = db_.prepare("SELECT token, local_id, device_name, created_at FROM logins "
                           "WHERE token = ? AND account IS NULL AND created_at >= ?");
    row.bind(1, token).bind(2, nowMs - kConfirmWindowMs);
    if (!row.next()) return std::nullopt;
    return readPending(row);
}

std::vector<PendingLogin> LoginStore::allPending(qint64 nowMs) {
    auto lock = db_.lock();
    auto row = db_.prepare("SELECT token, local_id, device_name, created_at FROM logins "
                           "WHERE account IS NULL AND created_at >= ? ORDER BY created_at DESC");
    row.bind(1, nowMs - kConfirmWindowMs);
    std::vector<PendingLogin> out;
    while (row.next())
        out.push_back(readPending(row));
    return out;
}

std::optional<QString> LoginStore::takeConfirmed(const QString& localId) {
    auto lock = db_.lock();
    // Finding the login and marking it delivered must be one step, or two polls at once could both
    // receive the account.
    Transaction tx(db_);
    auto row = db_.prepare("SELECT token, account FROM logins WHERE local_id = ? AND account IS NOT NULL "
                           "AND delivered = 0 ORDER BY confirmed_at DESC LIMIT 1");
    row.bind(1, localId);
    if (!row.next()) return std::nullopt;
    const QString token = row.text(0);
    const QString account = row.text(1);
    // Older confirmations of the same installation are spent too: one poll signs in once.
    db_.prepare("UPDATE logins SET delivered = 1 WHERE local_id = ? AND account IS NOT NULL")
        .bind(1, localId)
        .run();
    tx.commit();
    return account;
}

// The length counts UTF-16 units, so a character outside the basic plane takes two of the 64.
// Nothing is trimmed here; confirm() does that beforehand.
QString LoginStore::accountNameProblem(const QString& account) {
    if (account.isEmpty()) return QStringLiteral("the account name is empty");
    if (account.size() > kMaxAccountLength)
        return QStringLiteral("the account name is longer than %1 characters").arg(kMaxAccountLength);
    for (const QChar c : account) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("the account name has control characters");
    }
    return {};
}

QString LoginStore::tokenFromPayload(const QString& payload) {
    const QString text = payload.trimmed();
    const QUrl url(text);
    // A URL whose query has token=ab12 gives ab12. The bare text ab12 has no scheme and is
    // returned as it is, and so is a URL without a token, which then simply matches no login.
    if (url.isValid() && !url.scheme().isEmpty() && url.hasQuery()) {
        const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"));
        if (!token.isEmpty()) return token;
    }
    return text;
}

QString confirmOutcomeText(ConfirmOutcome outcome) {
    // There is no default case, so that a compiler can warn when a new outcome lacks its text.
    switch (outcome) {
    case ConfirmOutcome::Confirmed:
        return QStringLiteral("confirmed");
    case ConfirmOutcome::UnknownToken:
        return QStringLiteral("unknown login token");
    case ConfirmOutcome::AlreadyUsed:
        return QStringLiteral("this login has already been confirmed");
    case ConfirmOutcome::Expired:
        return QStringLiteral("this login has expired; ask for a new QR code");
    case ConfirmOutcome::BadAccount:
        return QStringLiteral("invalid account name");
    }
    return {};
}

} // namespace lingora::server
