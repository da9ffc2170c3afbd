// Pending QR logins: created by the desktop, confirmed by the account owner, handed out once.
#pragma once

#include "database.h"

#include <optional>
#include <vector>

namespace lingora::server {

struct PendingLogin {
    QString token;
    QString localId;
    QString deviceName;
    qint64 createdAtMs = 0;
};

enum class ConfirmOutcome { Confirmed, UnknownToken, AlreadyUsed, Expired, BadAccount };

struct Confirmation {
    ConfirmOutcome outcome = ConfirmOutcome::UnknownToken;
    QString localId;
    QString account;
};

class LoginStore {
  public:
    // A QR login that nobody confirms within this time can no longer be confirmed.
    static constexpr qint64 kConfirmWindowMs = 10 * 60 * 1000;
    // Sign-ins kept at most: beyond it the oldest pending ones are forgotten, so that requests for
    // QR codes cannot grow the store (and the confirmation pages) without end.
    static constexpr qint64 kMaxPending = 1000;

    explicit LoginStore(Database& db) : db_(db) {}

    QString create(const QString& localId, const QString& deviceName, qint64 nowMs);
    Confirmation confirm(const QString& token, const QString& account, qint64 nowMs);
    std::optional<PendingLogin> pending(const QString& token, qint64 nowMs);
    std::vector<PendingLogin> allPending(qint64 nowMs);
    // The account of a confirmed, not yet delivered login of this installation; delivers it.
    std::optional<QString> takeConfirmed(const QString& localId);

    // Empty when the name can be an account's login identifier, else why not.
    static QString accountNameProblem(const QString& account);
    // The token of a confirmation URL, or the text itself when it is not such a URL.
    static QString tokenFromPayload(const QString& payload);

  private:
    // Forgets sign-ins past their use; called with the lock held.
    void purge(qint64 nowMs);

    Database& db_;
};

QString confirmOutcomeText(ConfirmOutcome outcome);

} // namespace lingora::server
