// What the two screen-capture session variants share, built from the session pieces the microphone
// session uses: the transcript (repainted at once, no throttle), a note that is always new and saved
// only when the user saves (a fresh title number at saving), and a supervision whose hour reminder
// only records its events and whose heartbeat is not acted on. The session is started by the
// platform's capture instead of a recorder: the capture button with its polls lives here, and the
// 1 s tick runs only while the platform captures. Each variant adds what its data is (audio chunks,
// screen images or copied text).
#pragma once

#include "budget_poll.h"
#include "screen_capture_service.h"
#include "screen_session_environment.h"
#include "session_screen.h"
#include "session_supervision.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace lingora {

class ScreenSessionController : public SessionScreen {
    Q_OBJECT
    Q_PROPERTY(bool capturing READ capturing NOTIFY micChanged)
    // No section has text yet: the screen shows how to start instead of the list.
    Q_PROPERTY(bool transcriptEmpty READ transcriptEmpty NOTIFY transcriptChanged)

  public:
    static constexpr int reminderSeconds = SessionSupervision::reminderSeconds;
    static constexpr qint64 capturePollMs = 1000;
    static constexpr int capturePollTicks = 20;
    static constexpr qint64 subtitlePollMs = 3000;
    static constexpr int subtitlePollTicks = 10;
    static constexpr qint64 verificationNoticeAtMs = 400;
    // Said when the capture did not start and the platform gave no reason of its own.
    static inline const QString captureNotStartedText =
        QStringLiteral("无法开始采集：系统未允许录制屏幕或声音");

    explicit ScreenSessionController(ScreenSessionEnvironment env);
    ~ScreenSessionController() override;

    QCoro::Task<void> onInit() override;
    // The screen has been built: the session heartbeat may run.
    void onReady() override { screenBuilt_ = true; }
    QCoro::Task<void> onClose() override;

    // The capture button (and the example picture under an empty transcript).
    Q_INVOKABLE void onMicPressed();
    // "保存": stops the capture first where one runs, then saves and leaves.
    Q_INVOKABLE void saveFromButton();

    // The session proper: a new note with its first empty section, the timers, the responses.
    void startRecording();
    // Saving as the user asked: the file closed, a fresh default title, the note stored, leaving.
    QCoro::Task<void> stopRecording();

    bool capturing() const { return capturing_; }
    bool transcriptEmpty() const;
    int reminderCountdown() const { return supervision_->reminderCountdown(); }
    int latencyMs() const override { return latencyMs_; }
    bool connected() const override { return false; }
    QString endpoint() const override { return {}; }
    QString transportName() const override { return {}; }
    const BudgetPoll& capturePoll() const { return capturePoll_; }
    const BudgetPoll& subtitlePoll() const { return subtitlePoll_; }

  signals:
    void micChanged();
    void transcriptChanged();

  protected:
    void setCapturing(bool on);
    // Publishes recognised text as if the voice line had sent it.
    static void publishText(const QString& text);
    void onResponse(const voxilo::TextResponse& r) override;

    // The variant's part of start-up (its stream line, its data subscription).
    virtual void initVariant() = 0;
    // The platform call that starts this variant's capture.
    virtual QCoro::Task<bool> startCapture() = 0;
    // The capture button when the variant does not use the platform capture (copy mode).
    virtual bool pressWithoutCapture() { return false; }
    // Whether "保存" stops a running platform capture first.
    virtual bool saveStopsCapture() const { return true; }
    // Opens the recording file when the session starts; the note's audio name ("" for none) and
    // the recording's length now.
    virtual void openRecording() {}
    virtual void closeRecording() {}
    virtual QString audioName() const { return {}; }
    virtual qint64 audioBytes() { return 0; }
    // The catch-up audio is forgotten (the capture button was pressed).
    virtual void clearReplay() {}
    // Once a second while capturing, after the elapsed time moved on.
    virtual void onCaptureSecond() {}
    // After every save attempt is over and before leaving; on close.
    virtual QCoro::Task<void> closeVariant() { co_return; }

    ScreenSessionEnvironment env_;
    ScreenCaptureService capture_;
    std::unique_ptr<SessionSupervision> supervision_;
    int latencyMs_ = -1;

  private:
    void onTicked();
    void startPlatformCapture();
    QCoro::Task<void> awaitCaptureStart(quint64 attempt);
    // Tells the user why the capture is not running (the platform's reason, or a general line).
    QCoro::Task<void> reportCaptureNotStarted();
    void stopPlatformCapture(std::function<void()> whenStopped);
    void openSubtitlesAndWatch();

    bool capturing_ = false;
    bool sessionStarted_ = false;
    bool firstResponse_ = true;
    bool saving_ = false;
    BudgetPoll capturePoll_;
    // Each press of the capture button has its own number: a late answer to an earlier start is
    // not taken for the current one.
    quint64 captureAttempt_ = 0;
    BudgetPoll subtitlePoll_;
};

} // namespace lingora
