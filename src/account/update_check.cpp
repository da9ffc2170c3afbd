/*
 * Asks the server for an update in a coroutine and hands a positive answer to the dialog service.
 * A failed call ends here with a log line, so it does not reach the caller as an exception.
 */
#include "update_check.h"
#include "result_codes.h"

#include "account_api.h"
#include "async.h"
#include "dialogs.h"
#include "logging.h"

namespace lingora::UpdateUtil {

QCoro::Task<void> checkForUpdate() {
    auto call = settle(AccountApi::instance().checkUpdate());
    auto outcome = co_await call;
    if (outcome.error) {
        qCInfo(lcApp).noquote() << "update check:" << outcome.errorText();
        co_return;
    }
    // The value may be read only after the error check above; the reference points into outcome,
    // which lives in the coroutine's frame.
    const auto& response = *outcome.value;
    if (response.code() != result_code::confirmed) co_return;
    // Not awaited: the check is over once the dialog is open.
    spawn(Dialogs::instance().open(
        QStringLiteral("update"),
        {{QStringLiteral("title"), QString::fromStdString(response.title())},
         {QStringLiteral("description"), QString::fromStdString(response.description())},
         {QStringLiteral("url"), QString::fromStdString(response.url())}}));
}

} // namespace lingora::UpdateUtil
