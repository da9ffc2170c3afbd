// What the two screen-capture session variants share, built from the session pieces the microphone
// session uses: the transcript (repainted at once, no throttle), a note that is always new and saved
// only when the user saves (a fresh title number at saving), and a supervision whose hour reminder
// only records its events and whose heartbeat is not acted on. The session is started by the
// platform's capture instead of a recorder: the capture button with its polls lives here, and the
// 1 s tick runs only while the platform captures. Each variant adds what its data is (audio chunks,
// screen images or copied text).
#pragma once

#include "budget_poll.h"
#include "event_bus.h"
#include "events.h"
#include "screen_capture_service.h"
#include "session_persistence.h"
#include "session_supervision.h"
#include "session_transcript.h"
#include "text_style.h"
#include "throttler.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace lingora {

class AudioStreamingClient;

// What a screen session talks to besides the capture channels; production() is the product.
struct ScreenSessionEnvironment {
    // The voice line (the audio variant only).
    std::function<std::shared_ptr<AudioStreamingClient>()> makeClient;
    // The session heartbeat; yields the result code (not acted on here).
    std::function<QCoro::Task<int>(bool translate)> heartbeat;
    // (text, source code, target code, end) → translation; nothing for no text.
    std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString, int)> translate;
    // (image bytes, mode title) → the text the OCR service read (the screen-text variant only).
    std::function<QCoro::Task<QString>(QByteArray, QString)> recognizeImage;
    // Whether a subtitle window is open, and opening one.
    std::function<bool()> subtitleOpen;
    std::function<void()> openSubtitles;
    // The clipboard's text now.
    std::function<QString()> clipboardText;
    // Leaves the session's screen.
    std::function<void()> leave;

    static ScreenSessionEnvironment production();
};

class ScreenSessionController : public QObject {
    Q_OBJECT
    Q_PROPERTY(lingora::TranscriptModel* sections READ sectionsModel CONSTANT)
    Q_PROPERTY(bool capturing READ capturing NOTIFY micChanged)
    // No section has text yet: the screen shows how to start instead of the list.
    Q_PROPERTY(bool transcriptEmpty READ transcriptEmpty NOTIFY transcriptChanged)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY timerChanged)
    Q_PROPERTY(QString recordDurationText READ recordDurationText NOTIFY timerChanged)
    Q_PROPERTY(int latencyMs READ latencyMs NOTIFY latencyChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectionChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY connectionChanged)
    Q_PROPERTY(QString transportName READ transportName NOTIFY connectionChanged)
    Q_PROPERTY(QString transcribeLangName READ transcribeLangName NOTIFY appBarChanged)
    Q_PROPERTY(QString translateLangName READ translateLangName NOTIFY appBarChanged)
    Q_PROPERTY(QString engineName READ engineName NOTIFY appBarChanged)
    Q_PROPERTY(bool translateEnabled READ translateEnabled NOTIFY appBarChanged)
    Q_PROPERTY(QString transcribeLanguage READ transcribeLanguage NOTIFY appBarChanged)
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY appBarChanged)
    Q_PROPERTY(bool showToBottom READ showToBottom NOTIFY bottomButtonChanged)
    Q_PROPERTY(lingora::TextStyle* textStyle READ textStyle CONSTANT)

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

    QCoro::Task<void> onInit();
    // The screen has been built: the session heartbeat may run.
    void onReady() { screenBuilt_ = true; }
    QCoro::Task<void> onClose();

    // The capture button (and the example picture under an empty transcript).
    Q_INVOKABLE void onMicPressed();
    // "保存": stops the capture first where one runs, then saves and leaves.
    Q_INVOKABLE void saveFromButton();
    // The back control: asks before leaving.
    Q_INVOKABLE void back();
    QCoro::Task<bool> requestExit();
    // "悬浮字幕": opens the subtitle window, or closes it when it is open.
    Q_INVOKABLE void toggleFloating();
    Q_INVOKABLE void showTranscribePicker();
    Q_INVOKABLE void onScroll(double position, double maxExtent);
    Q_INVOKABLE void setUserScrolling(bool scrolling) { userScrolling_ = scrolling; }
    Q_INVOKABLE void scrollToBottom(bool force);
    Q_INVOKABLE QString formatDuration(int seconds) const;
    Q_INVOKABLE void recordEvent(const QString& name) { analytics(name); }

    // The session proper: a new note with its first empty section, the timers, the responses.
    void startRecording();
    void sectionAdd();
    // Saving as the user asked: the file closed, a fresh default title, the note stored, leaving.
    QCoro::Task<void> stopRecording();

    TranscriptModel* sectionsModel() { return transcript_->model(); }
    const QList<Section>& sections() const { return transcript_->sections(); }
    const Note& note() const { return persistence_.note(); }
    bool capturing() const { return capturing_; }
    bool transcriptEmpty() const;
    int recordDuration() const { return recordDuration_; }
    QString recordDurationText() const;
    int reminderCountdown() const { return supervision_->reminderCountdown(); }
    int sectionCounter() const { return transcript_->sectionCounter(); }
    int latencyMs() const { return latencyMs_; }
    const QString& sessionId() const { return sessionId_; }
    virtual bool connected() const { return false; }
    virtual QString endpoint() const { return {}; }
    virtual QString transportName() const { return {}; }
    QString transcribeLangName() const { return QString::fromStdString(languages().transcribe.cnname()); }
    QString translateLangName() const { return QString::fromStdString(languages().target.cnname()); }
    QString engineName() const { return languages().engineName; }
    bool translateEnabled() const;
    QString transcribeLanguage() const { return QString::fromStdString(languages().transcribe.bcp47()); }
    QString targetLanguage() const { return QString::fromStdString(languages().target.bcp47()); }
    const SessionLanguages& languages() const { return transcript_->languages(); }
    bool showToBottom() const { return showToBottom_; }
    // The transcript's fonts; the font dialog's changes apply at once, its "记住设置" stores them.
    TextStyle* textStyle() { return &textStyle_; }
    const BudgetPoll& capturePoll() const { return capturePoll_; }
    const BudgetPoll& subtitlePoll() const { return subtitlePoll_; }

  signals:
    // Repaint groups: "appBar", "AllScroll", "original-<n>", "translation-<n>", "mic", "timer",
    // "timestamp", "bottomButton" (and the variant's own); an empty list repaints everything.
    void repaint(const QStringList& ids);
    void micChanged();
    void transcriptChanged();
    void timerChanged();
    void latencyChanged();
    void connectionChanged();
    void appBarChanged();
    void bottomButtonChanged();
    // The list should jump to its end (force: also when automatic scrolling is off).
    void scrollToBottomRequested(bool force);
    void saved(qint64 noteId);

  protected:
    void signal(const QStringList& ids) { emit repaint(ids); }
    void analytics(const QString& name, const QVariantMap& params = {});
    // Runs fn after ms on the runtime clock unless the controller has gone.
    void later(qint64 ms, std::function<void()> fn);
    void setCapturing(bool on);
    // Publishes recognised text as if the voice line had sent it.
    static void publishText(const QString& text);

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
    // The picker changed the spoken language.
    virtual void onSpokenLanguageChanged() {}

    ScreenSessionEnvironment env_;
    ScreenCaptureService capture_;
    std::unique_ptr<SessionTranscript> transcript_;
    SessionPersistence persistence_;
    std::unique_ptr<SessionSupervision> supervision_;
    int latencyMs_ = -1;
    bool closed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  private:
    void loadTranslateLang();
    void loadStyles();
    void onTicked();
    void startPlatformCapture();
    QCoro::Task<void> awaitCaptureStart(quint64 attempt);
    // Tells the user why the capture is not running (the platform's reason, or a general line).
    QCoro::Task<void> reportCaptureNotStarted();
    void stopPlatformCapture(std::function<void()> whenStopped);
    void openSubtitlesAndWatch();
    void onResponse(const voxilo::TextResponse& r);
    void onStreamStatus(ConnectionState state);
    QCoro::Task<void> pickLanguages();

    int recordDuration_ = 0;
    bool capturing_ = false;
    bool sessionStarted_ = false;
    bool firstResponse_ = true;
    bool screenBuilt_ = false;
    bool saving_ = false;
    bool autoScroll_ = true;
    bool showToBottom_ = false;
    bool userScrolling_ = false;
    TextStyle textStyle_;
    QString sessionId_;
    qint64 startTimeMs_;
    Throttler2 scrollThrottler_{2000};
    BudgetPoll capturePoll_;
    // Each press of the capture button has its own number: a late answer to an earlier start is
    // not taken for the current one.
    quint64 captureAttempt_ = 0;
    BudgetPoll subtitlePoll_;
    Subscription responseSub_, statusSub_, orientationSub_;
};

} // namespace lingora
