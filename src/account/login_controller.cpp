/*
 * Runs a QR login from code to completion. showQr() requests a payload and, once answered, starts
 * a timer whose ticks run poll(); the first confirmed answer stops the timer and completes the
 * login. completing_ is never cleared, so one controller completes at most one login, and
 * disposed_ is just as final. Both are checked again after waits, as either may have changed
 * meanwhile.
 */
#include "login_controller.h"
#include "result_codes.h"

#include "account_api.h"
#include "async.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"

#include <QPointer>

namespace lingora {

LoginController::~LoginController() {
    // The timer's callback holds a plain this pointer, so it must be cancelled before the object
    // goes.
    dispose();
}

void LoginController::dispose() {
    if (disposed_) return;
    disposed_ = true;
    pollTimer_.cancel();
    qCInfo(lcApp) << "login dispose";
}

void LoginController::appleLogin() {
    Runtime::notices().showToast(QStringLiteral("暂不支持apple登录,请点击下方扫码登录"));
}

void LoginController::toggleQr() {
    if (disposed_) return;
    qrShown_ = !qrShown_;
    emit changed();
    if (qrShown_) spawn(showQr());
}

void LoginController::refreshQr() {
    if (disposed_) return;
    payload_.clear();
    emit changed();
    spawn(requestPayload());
}

QCoro::Task<void> LoginController::showQr() {
    // A code shown earlier may no longer be valid once a new one has been asked for.
    payload_.clear();
    emit changed();
    QPointer<LoginController> self(this);
    auto request = requestPayload();
    const bool answered = co_await request;
    // An answer with another code than ok still counts as answered and starts polling; a failed
    // call does not.
    if (!self || disposed_ || completing_ || !answered) co_return;
    pollTimer_.startPeriodic(pollIntervalMs, [this] { spawn(poll()); });
}

QCoro::Task<bool> LoginController::requestPayload() {
    // Numbers the requests so that a late answer cannot replace a newer code. If requests 1 and 2
    // overlap and 1 is answered last, 1 no longer equals payloadRequest_ and its payload is
    // dropped.
    const int request = ++payloadRequest_;
    QPointer<LoginController> self(this);
    auto call = settle(AccountApi::instance().scanLoginQrGen());
    auto outcome = co_await call;
    if (!self || disposed_) co_return false;
    if (outcome.error) {
        qCInfo(lcApp).noquote() << "login qr:" << outcome.errorText();
        co_return false;
    }
    if (outcome.value->code() == result_code::ok && request == payloadRequest_) {
        payload_ = QString::fromStdString(outcome.value->data());
        emit changed();
    }
    co_return true;
}

QCoro::Task<void> LoginController::poll() {
    // A tick that finds the previous poll unanswered is skipped, so answers never overlap.
    if (disposed_ || completing_ || pollInFlight_) co_return;
    pollInFlight_ = true;
    QPointer<LoginController> self(this);
    auto call = settle(AccountApi::instance().isLogin());
    auto outcome = co_await call;
    if (!self) co_return;
    // Cleared before the outcome is looked at, so that a failed poll does not block the following
    // ticks.
    pollInFlight_ = false;
    if (disposed_ || completing_ || outcome.error || outcome.value->code() != result_code::confirmed)
        co_return;

    // Set before the wait for loginSet(), which closes the door to a second completion.
    completing_ = true;
    pollTimer_.cancel();
    Runtime::notices().showToast(QString::fromStdString(outcome.value->message()));
    auto login = settle(AccountApi::instance().loginSet(QString::fromStdString(outcome.value->data())));
    auto record = co_await login;
    if (!self) co_return;
    if (record.error) qCInfo(lcApp).noquote() << "login completion:" << record.errorText();
    // Two things can go wrong: the call may fail, or it may succeed with an empty optional because
    // the server refused the login. Either way finished(false) is sent.
    const bool signedIn = !record.error && record.value->has_value();
    emit changed();
    if (!disposed_) emit finished(signedIn);
}

} // namespace lingora
