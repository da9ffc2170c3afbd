/*
 * Keeps the selected tab and, once after start-up, registers the device in the background after a
 * short delay. A registration answered with the signed-off code leads on to clearing the account;
 * failures of either call end in the log.
 */
#include "shell_tabs_controller.h"
#include "result_codes.h"

#include "async.h"
#include "events.h"
#include "grpc_client.h"
#include "logging.h"
#include "login_util.h"

namespace lingora {

void ShellTabsController::start() {
    if (started_) return;
    started_ = true;
    qCInfo(lcApp).noquote() << "only init...";
    registration_.startOnce(registrationDelayMs, [] { spawn(registerDevice()); });
}

void ShellTabsController::select(int index) {
    // Any index other than the two tabs is ignored, so select(2) changes nothing and emits
    // nothing.
    if (index != homeTab && index != meTab) return;
    if (index == index_) return;
    // The me page reloads the device record on this event.
    if (index == meTab) DeviceUpdateEvent{}.push();
    index_ = index;
    emit currentIndexChanged();
}

QCoro::Task<void> ShellTabsController::registerDevice() {
    auto call = settle(GrpcClient::instance().reg());
    auto outcome = co_await call;
    // The error is checked first because the value is read only after a successful call.
    if (outcome.error) {
        qCInfo(lcApp).noquote() << "device registration failed:" << outcome.errorText();
        co_return;
    }
    if (outcome.value->code() != result_code::signedOff) co_return;
    qCInfo(lcApp).noquote() << "only 401 clean";
    auto clean = settle(LoginUtil::cleanAccount());
    auto cleaned = co_await clean;
    if (cleaned.error) qCWarning(lcApp).noquote() << "sign-out failed:" << cleaned.errorText();
}

} // namespace lingora
