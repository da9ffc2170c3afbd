/*
 * Loads the online devices and runs the sign-out and account-deletion flows as coroutines. In both
 * flows a successful server logout leads to LoginUtil::cleanAccount and then a DeviceUpdateEvent,
 * while a failed one leaves the page or dialog open for another try. A coroutine may outlive the
 * object that started it, so each holds a QPointer and checks it before using members after a
 * wait.
 */
#include "account_controller.h"
#include "result_codes.h"

#include "account_api.h"
#include "app_global.h"
#include "async.h"
#include "dialogs.h"
#include "events.h"
#include "logging.h"
#include "login_util.h"
#include "notices.h"
#include "router.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "storage.h"

#include <QPointer>

namespace lingora {

AccountController::AccountController(QObject* parent) : QObject(parent) {}

QCoro::Task<void> AccountController::loadData() {
    QPointer<AccountController> self(this);
    auto call = settle(AccountApi::instance().onlineDevices());
    auto outcome = co_await call;
    if (!self) co_return;
    if (outcome.error) {
        qCInfo(lcApp).noquote() << "online devices:" << outcome.errorText();
        co_return;
    }
    if (outcome.value->code() != result_code::ok) co_return;
    const auto& list = outcome.value->devices();
    devices_.setDevices(std::vector<device::OnlineDevice>(list.begin(), list.end()));
}

void AccountController::reload() {
    spawn(loadData());
}

void AccountController::takeOffline(int row) {
    const auto* d = devices_.at(row);
    // The row comes from the view and may no longer have a device in the model.
    if (!d) return;
    if (devices_.isCurrent(row)) {
        Runtime::notices().showToast(QStringLiteral("不能下线当前设备,如需下线,请点击退出登录"));
        return;
    }
    // The id is copied out before the dialog opens: a reload meanwhile may replace the list,
    // leaving both the pointer and the row number out of date.
    spawn(confirmTakeOffline(QString::fromStdString(d->localid())));
}

QCoro::Task<void> AccountController::confirmTakeOffline(QString localId) {
    QPointer<AccountController> self(this);
    auto ask = Dialogs::instance().open(QStringLiteral("confirm"),
                                        {{QStringLiteral("title"), QStringLiteral("系统提示")},
                                         {QStringLiteral("content"), QStringLiteral("确定要将此设备下线吗?")},
                                         {QStringLiteral("cancelLabel"), QStringLiteral("取消")},
                                         {QStringLiteral("confirmLabel"), QStringLiteral("确定")},
                                         {QStringLiteral("destructive"), true}});
    const QVariant answer = co_await ask;
    // An invalid QVariant reads as false, so anything but a clear yes leaves the device online.
    if (!self || !answer.toBool()) co_return;
    spawn(AccountApi::instance().logout(localId));
    reload();
}

void AccountController::signOut() {
    if (signingOut_) return;
    spawn(runSignOut());
}

QCoro::Task<void> AccountController::runSignOut() {
    // Set before the first wait, so that a second tap finds it in signOut() and starts no second
    // logout.
    signingOut_ = true;
    QPointer<AccountController> self(this);
    auto call = settle(AccountApi::instance().logout());
    auto outcome = co_await call;
    if (outcome.error) {
        // The call wrapper has told the user; the page stays so that they can try again.
        qCInfo(lcApp).noquote() << "logout:" << outcome.errorText();
        if (self) signingOut_ = false;
        co_return;
    }
    // The server has logged the device out, so the local identity is removed and the event sent
    // even if the page has closed meanwhile. Checking self earlier would leave a signed-in state
    // behind.
    auto clean = LoginUtil::cleanAccount();
    co_await clean;
    DeviceUpdateEvent{}.push();
    // Only a page that still exists may pop; otherwise the pop would hit whatever page is on top
    // now.
    if (!self) co_return;
    signingOut_ = false;
    Router::instance().pop();
}

void AccountController::openDeregister() {
    spawn(Dialogs::instance().open(QStringLiteral("deregister")));
}

void DeregisterController::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

// Ignored while run() is under way, so the dialog cannot report a cancellation in the middle of a
// deletion.
void DeregisterController::cancel() {
    if (busy_) return;
    Runtime::analytics().addEvent(QStringLiteral("cancel_deregister"), {});
    emit finished(false);
}

void DeregisterController::confirm() {
    if (busy_) return;
    spawn(run());
}

QCoro::Task<void> DeregisterController::run() {
    // Blocks both confirm() and cancel() from here until the flow fails or completes.
    setBusy(true);
    QPointer<DeregisterController> self(this);
    Runtime::analytics().addEvent(QStringLiteral("deregister"), {});
    auto forget = settle(Settings::storage().cleanDeviceId());
    auto forgotten = co_await forget;
    if (forgotten.error) qCInfo(lcApp).noquote() << "deregister:" << forgotten.errorText();
    Settings::global().deviceIdForgotten();
    // The device id is gone by now, so the logout request carries none.
    auto call = settle(AccountApi::instance().logout());
    auto outcome = co_await call;
    if (outcome.error) {
        qCInfo(lcApp).noquote() << "deregister logout:" << outcome.errorText();
        // finished is not emitted, so the dialog stays and can be confirmed again.
        if (self) setBusy(false);
        co_return;
    }
    // The earlier step removed only the device id; this also removes the stored record and
    // identifier and clears the global identity.
    auto clean = LoginUtil::cleanAccount();
    co_await clean;
    DeviceUpdateEvent{}.push();
    if (!self) co_return;
    setBusy(false);
    emit finished(true);
}

} // namespace lingora
