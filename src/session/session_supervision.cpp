/*
 * Watches over a running session with two timers: a tick each second, which also counts down to
 * the long-session reminder, and a heartbeat to the service. A heartbeat that reports the device
 * signed off pauses the session and leads to the offline dialog, which ends in a login or in save
 * and exit. What happens to the capture is left to the hooks, and an unset hook is skipped.
 * cancelTimers() can be followed by startTimers(), but close() is final.
 */
#include "session_supervision.h"

#include "app_global.h"
#include "async.h"
#include "dialogs.h"
#include "logging.h"
#include "login_sheet.h"
#include "result_codes.h"
#include "runtime.h"
#include "services.h"
#include "timed_action_dialog.h"
#include "ui_services.h"

namespace lingora {

SessionSupervision::SessionSupervision(HeartbeatFn heartbeat, SettingsFn settings, Hooks hooks,
                                       Options options)
    : heartbeat_(std::move(heartbeat)), settings_(std::move(settings)), hooks_(std::move(hooks)),
      options_(options) {}

SessionSupervision::~SessionSupervision() {
    // Gives the wake lock back even if close() was never called.
    releaseAwake();
    *alive_ = false;
    alive_.reset();
}

void SessionSupervision::analytics(const QString& name) {
    Runtime::analytics().addEvent(name, {});
}

void SessionSupervision::keepAwake() {
    // keepingAwake_ pairs each acquire with one release, however often either method is called.
    if (keepingAwake_) return;
    UiServices::keepAwake().acquire(QStringLiteral("同传进行中"));
    keepingAwake_ = true;
}

void SessionSupervision::releaseAwake() {
    // The flag is cleared in the same step that reads it, so a second call releases nothing.
    if (std::exchange(keepingAwake_, false)) UiServices::keepAwake().release();
}

void SessionSupervision::startTimers() {
    if (closed_) return;
    // A timer that already runs is left alone, so calling startTimers() again does not shift its
    // rhythm.
    if (!tickTimer_.isActive()) tickTimer_.startPeriodic(1000, [this] { tick(); });
    if (!heartbeatTimer_.isActive())
        heartbeatTimer_.startPeriodic(heartbeatIntervalMs, [this] {
            // An unset hook means that every heartbeat is due.
            if (!hooks_.heartbeatDue || hooks_.heartbeatDue()) spawn(heartbeatOnce());
        });
}

void SessionSupervision::cancelTimers() {
    tickTimer_.cancel();
    heartbeatTimer_.cancel();
}

void SessionSupervision::close() {
    // Set first, so that startTimers() does nothing from here on and a heartbeat reply still on
    // its way is ignored.
    closed_ = true;
    cancelTimers();
    releaseAwake();
}

void SessionSupervision::tick() {
    // Comes before the countdown, so whatever a directly connected slot changes counts for this
    // same tick.
    emit ticked();
    // A countdown of 3 opens the reminder on the third tick. At 0 it rests, so the reminder opens
    // once and not on every later tick.
    if (reminderCountdown_ >= 1) {
        --reminderCountdown_;
        if (reminderCountdown_ == 0) spawn(showReminder());
    }
}

QCoro::Task<void> SessionSupervision::heartbeatOnce() {
    if (!heartbeat_) co_return;
    std::weak_ptr<bool> alive = alive_;
    auto call = settle(heartbeat_(settings_().translateEnabled()));
    const auto out = co_await call;
    // With actOnHeartbeat off the call is still made, but its result, good or bad, is ignored.
    if (alive.expired() || closed_ || !options_.actOnHeartbeat) co_return;
    // A failed call only gets logged: it says nothing about the sign-in, so the session goes on.
    if (out.error) {
        qCDebug(lcSession).noquote() << "Heartbeat failed:" << out.errorText();
        co_return;
    }
    if (*out.value == result_code::signedOff) {
        // Pauses before the dialog opens, so the session does not run on behind it.
        if (hooks_.pause) hooks_.pause();
        goOffline(QStringLiteral("transcribe_offline"));
    }
}

void SessionSupervision::goOffline(const QString& event) {
    analytics(event);
    emit offline();
    // The event and the signal go out every time; only a second dialog is held back.
    if (offlineOpen_) return;
    spawn(showOfflineDialog());
}

QCoro::Task<void> SessionSupervision::showOfflineDialog() {
    std::weak_ptr<bool> alive = alive_;
    // Set before the first wait, so that a further goOffline() finds the dialog open.
    offlineOpen_ = true;
    // Repeats until a login succeeds or the user chooses to exit; the dialog cannot be dismissed
    // otherwise.
    for (;;) {
        auto ask = Dialogs::instance().open(
            QStringLiteral("confirm"),
            {{QStringLiteral("title"), QStringLiteral("离线通知")},
             {QStringLiteral("content"),
              QStringLiteral("您的设备已离线。请检查是否被其他设备踢下线，同一账号最多支持3台设备同时在线。"
                             "点击登录以重新上线。")},
             {QStringLiteral("confirmLabel"), QStringLiteral("立即登录")},
             {QStringLiteral("cancelLabel"), QStringLiteral("保存并退出")},
             {QStringLiteral("dismissible"), false}});
        const QVariant answer = co_await ask;
        if (alive.expired()) co_return;
        if (answer.toBool()) {
            analytics(QStringLiteral("transcribe_offline_login"));
            auto login = LoginUtil::showLoginPicker();
            const auto record = co_await login;
            if (alive.expired()) co_return;
            // A login without a record, or with a code other than 0, does not count.
            if (record && record->code() == 0) break;
            continue; // still offline: the dialog comes back
        }
        analytics(QStringLiteral("transcribe_offline_exit"));
        // Cleared before the hook runs, because leaving the session may destroy this object; no
        // member is used after that wait.
        offlineOpen_ = false;
        if (hooks_.saveAndExit) {
            auto exit = hooks_.saveAndExit();
            co_await exit;
        }
        co_return;
    }
    offlineOpen_ = false;
}

QCoro::Task<void> SessionSupervision::showReminder() {
    // A reminder still waiting for its answer is not doubled.
    if (reminderOpen_) co_return;
    std::weak_ptr<bool> alive = alive_;
    reminderOpen_ = true;
    analytics(QStringLiteral("transcribe3600_dialog"));
    // The coroutine owns the dialog, which therefore lives until the choice has been handled.
    auto dialog = std::make_unique<TimedActionDialog>(
        QStringLiteral("同传时长提醒"),
        QStringLiteral(
            "您已连续同传 1 小时，是否忘记关闭？系统将在 30 秒后自动暂停。如需继续，请点击“继续同传”。"),
        QStringLiteral("继续同传"), QStringLiteral("暂停同传"), 30, [this, alive] {
            // Runs when the 30 seconds are over. It checks alive itself, as it is called from the
            // dialog and not from this coroutine.
            if (alive.expired()) return;
            // With reminderPauses off the capture is left alone, while the event and the signal
            // still go out.
            if (options_.reminderPauses && hooks_.pause) hooks_.pause();
            analytics(QStringLiteral("transcribe3600_timerOver"));
            emit captureChanged();
        });
    auto shown = dialog->show();
    const auto choice = co_await shown;
    if (alive.expired()) co_return;
    reminderOpen_ = false;
    // Left is the button to continue; whatever else comes back is treated as a pause.
    if (choice == TimedActionDialog::Choice::left) {
        analytics(QStringLiteral("transcribe3600_continue"));
        // Only continuing resets the reminder here; the pausing branch leaves the countdown as it
        // is.
        resetReminder();
        if (options_.reminderPauses && hooks_.resume) hooks_.resume();
    } else {
        if (options_.reminderPauses && hooks_.pause) hooks_.pause();
        analytics(QStringLiteral("transcribe3600_pause"));
    }
    // Sent after either choice, once the hooks have run, so listeners see the new state.
    emit captureChanged();
}

} // namespace lingora
