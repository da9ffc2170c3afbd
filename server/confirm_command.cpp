/*
 * Confirms one pending login from the command line: opens the store, takes the token out of the
 * payload and lets LoginStore do the confirming for the given account. Success is printed to
 * standard output; a failure prints its reason to standard error and returns 1.
 */
#include "confirm_command.h"

#include "store/database.h"
#include "store/login_store.h"

#include <QDateTime>
#include <QDir>

#include <cstdio>

namespace lingora::server {

int runConfirm(const ConfirmOptions& options) {
    QString error;
    const auto db = Database::openStore(options.store, options.dataDir, false, &error);
    if (!db) {
        std::fprintf(stderr, "voxilo-server confirm: %s\n", qPrintable(error));
        return 1;
    }
    const QString token = LoginStore::tokenFromPayload(options.payload);
    try {
        LoginStore logins(*db);
        const Confirmation c = logins.confirm(token, options.account, QDateTime::currentMSecsSinceEpoch());
        if (c.outcome != ConfirmOutcome::Confirmed) {
            // For a refused account name the reason is worked out from the name itself; the other
            // outcomes are described from the outcome alone.
            const QString why = c.outcome == ConfirmOutcome::BadAccount
                                    ? LoginStore::accountNameProblem(c.account)
                                    : confirmOutcomeText(c.outcome);
            std::fprintf(stderr, "voxilo-server confirm: %s\n", qPrintable(why));
            return 1;
        }
        std::printf("confirmed the login of device %s as account \"%s\"\n", qPrintable(c.localId),
                    qPrintable(c.account));
        return 0;
    } catch (const StoreError& e) {
        std::fprintf(stderr, "voxilo-server confirm: database error: %s\n", e.what());
        return 1;
    }
}

} // namespace lingora::server
