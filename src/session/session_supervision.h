// What watches over a running session: the 1 s recording tick and the 10 s session heartbeat, the
// device being signed off elsewhere (the offline dialog, with sign-in or save-and-leave), the
// reminder after an hour of continuous use, and keeping the display awake.
#pragma once

#include "clock.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace lingora {

struct AppGlobal;

class SessionSupervision : public QObject {
    Q_OBJECT

  public:
    static constexpr int reminderSeconds = 3600;
    static constexpr qint64 heartbeatIntervalMs = 10'000;

    // The session heartbeat RPC: yields the result code.
    using HeartbeatFn = std::function<QCoro::Task<int>(bool translate)>;
    // The settings as they are now: the heartbeat reports the translate switch.
    using SettingsFn = std::function<const AppGlobal&()>;

    // What the supervision acts on; every hook may be empty.
    struct Hooks {
        // Whether a heartbeat is due now (the session is recording with its screen shown).
        std::function<bool()> heartbeatDue;
        // Pauses / resumes the capture.
        std::function<void()> pause;
        std::function<void()> resume;
        // The offline dialog's "保存并退出".
        std::function<QCoro::Task<void>()> saveAndExit;
    };

    struct Options {
        // The reminder's time-out and "暂停同传" pause the capture; without this they only record
        // their events.
        bool reminderPauses = true;
        // A heartbeat answering "signed off" pauses the capture and opens the offline dialog;
        // without this its results are not acted on.
        bool actOnHeartbeat = true;
    };

    SessionSupervision(HeartbeatFn heartbeat, SettingsFn settings, Hooks hooks, Options options);
    SessionSupervision(HeartbeatFn heartbeat, SettingsFn settings, Hooks hooks)
        : SessionSupervision(std::move(heartbeat), std::move(settings), std::move(hooks), Options{}) {}
    ~SessionSupervision() override;

    // Keeps the display awake until release() or the end of the supervision.
    void keepAwake();
    void releaseAwake();

    // The 1 s tick (ticked(), then the reminder's count-down) and the 10 s heartbeat.
    void startTimers();
    void cancelTimers();
    bool timersRunning() const { return tickTimer_.isActive(); }

    int reminderCountdown() const { return reminderCountdown_; }
    // A fresh hour before the reminder.
    void resetReminder() { reminderCountdown_ = reminderSeconds; }

    // The device was signed off (event: the analytics event to record): the offline dialog, once.
    void goOffline(const QString& event);
    // The session is closing: timers stop, the display may sleep, no answer is acted on any more.
    void close();

  signals:
    // Every recorded second, before the reminder counts down.
    void ticked();
    // The device was signed off.
    void offline();
    // The reminder changed the capture (paused or resumed it).
    void captureChanged();

  private:
    void tick();
    QCoro::Task<void> heartbeatOnce();
    QCoro::Task<void> showOfflineDialog();
    QCoro::Task<void> showReminder();
    void analytics(const QString& name);

    HeartbeatFn heartbeat_;
    SettingsFn settings_;
    Hooks hooks_;
    Options options_;
    Timer tickTimer_;
    Timer heartbeatTimer_;
    int reminderCountdown_ = reminderSeconds;
    bool keepingAwake_ = false;
    bool reminderOpen_ = false;
    bool offlineOpen_ = false;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
