// The microphone session's screen facade: one live transcription from the moment its screen
// opens until it closes, built from the session pieces (capture, transcript, persistence,
// supervision) through a TranscribeEnvironment. It holds what only this screen shows (languages in
// the title, latency, waveform, scrolling, text style) and the order in which the pieces start and
// stop. It runs without any screen; a screen binds to its properties and model.
#pragma once

#include "audio_recorder.h"
#include "event_bus.h"
#include "events.h"
#include "session_capture.h"
#include "session_persistence.h"
#include "session_stream.h"
#include "session_supervision.h"
#include "session_transcript.h"
#include "text_style.h"
#include "transcribe_environment.h"
#include "transcript_scroll.h"

#include "voxilo.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace lingora {

class AudioStreamingClient;

class TranscribeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(lingora::TranscriptModel* sections READ sectionsModel CONSTANT)
    Q_PROPERTY(int recordDuration READ recordDuration NOTIFY recordDurationChanged)
    Q_PROPERTY(int latencyMs READ latencyMs NOTIFY latencyChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY micButtonChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY micButtonChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY micButtonChanged)
    Q_PROPERTY(QList<double> waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(QString transcribeLangName READ transcribeLangName NOTIFY appBarChanged)
    Q_PROPERTY(QString translateLangName READ translateLangName NOTIFY appBarChanged)
    Q_PROPERTY(QString engineName READ engineName NOTIFY appBarChanged)
    Q_PROPERTY(QString title READ title NOTIFY appBarChanged)
    Q_PROPERTY(bool translateEnabled READ translateEnabled NOTIFY appBarChanged)
    Q_PROPERTY(QString transcribeLanguage READ transcribeLanguage NOTIFY appBarChanged)
    Q_PROPERTY(QString targetLanguage READ targetLanguage NOTIFY appBarChanged)
    Q_PROPERTY(QString recordDurationText READ recordDurationText NOTIFY recordDurationChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY connectionChanged)
    Q_PROPERTY(QString endpoint READ endpoint NOTIFY connectionChanged)
    Q_PROPERTY(QString transportName READ transportName NOTIFY connectionChanged)
    Q_PROPERTY(bool showToBottom READ showToBottom NOTIFY bottomButtonChanged)
    Q_PROPERTY(lingora::TextStyle* textStyle READ textStyle CONSTANT)

  public:
    static constexpr qint64 readyDelayMs = 170;
    static constexpr int reminderSeconds = SessionSupervision::reminderSeconds;
    static constexpr int autoSaveEverySeconds = SessionPersistence::autoSaveEverySeconds;
    static constexpr int waveformValues = 100;

    // noteId: the "id" route parameter (a note to continue); blank or absent starts a new note.
    explicit TranscribeController(std::optional<QString> noteId = std::nullopt,
                                  TranscribeEnvironment env = TranscribeEnvironment::production());
    ~TranscribeController() override;

    QCoro::Task<void> onInit();
    void onReady();
    QCoro::Task<void> onClose();

    QCoro::Task<void> startRecording();
    void startTranscription();
    QCoro::Task<void> stopRecording();
    QCoro::Task<void> autoSave();
    void sectionAdd();
    // The microphone button: pause, or resume with a fresh hour before the reminder.
    Q_INVOKABLE void toggleMic();
    // The back control: asks before leaving; true when the screen was left.
    QCoro::Task<bool> requestExit();
    Q_INVOKABLE void save();
    Q_INVOKABLE void back();
    // The list's scrolling: every position change, and the user's drag starting and ending.
    Q_INVOKABLE void onScroll(double position, double maxExtent) { scroll_.onScroll(position, maxExtent); }
    Q_INVOKABLE void setUserScrolling(bool scrolling) { scroll_.setUserScrolling(scrolling); }
    // The "到底部" chip: scrolls even when automatic scrolling is off.
    Q_INVOKABLE void scrollToBottom(bool force) { scroll_.scrollToBottom(force); }
    // A section's translation replaced by the user (the AI polish), repainted at once.
    Q_INVOKABLE void setSectionTranslation(int row, const QString& text);
    // The language and engine picker in session mode; reconnects when the spoken language changed.
    Q_INVOKABLE void showTranscribePicker();
    Q_INVOKABLE void saveFromButton();
    // "悬浮字幕": opens the subtitle window, or closes it when it is open.
    Q_INVOKABLE void toggleFloating();
    Q_INVOKABLE QString formatDuration(int seconds) const;
    Q_INVOKABLE void recordEvent(const QString& name) { analytics(name); }
    // Bar heights of the level meter for levels (the waveform property, so that a binding that
    // passes it follows every new level) and a width (see waveform.h).
    Q_INVOKABLE QList<double> waveformHeights(const QList<double>& levels, double availableWidth,
                                              double barWidth, double minHeight, double maxHeight) const;

    TranscriptModel* sectionsModel() { return transcript_.model(); }
    const QList<Section>& sections() const { return transcript_.sections(); }
    const Note& note() const { return persistence_.note(); }
    int recordDuration() const { return recordDuration_; }
    int reminderCountdown() const { return supervision_.reminderCountdown(); }
    int latencyMs() const { return stream_.latencyMs(); }
    int sectionCounter() const { return transcript_.sectionCounter(); }
    qint64 untitledIndex() const { return persistence_.untitledIndex(); }
    const QString& sessionId() const { return sessionId_; }
    const QString& audioFileName() const { return capture_.audioFileName(); }
    RecorderState recordState() const { return recordState_; }
    bool recording() const { return recordState_ == RecorderState::record; }
    bool paused() const { return recordState_ == RecorderState::pause; }
    // The capture has ended for good (stopped for saving, failed, or its input ended): nothing
    // records any more, whatever the screen still offers.
    bool stopped() const { return captureEnded_; }
    QList<double> waveform() const { return waveform_; }
    QString transcribeLangName() const { return QString::fromStdString(languages().transcribe.cnname()); }
    QString translateLangName() const { return QString::fromStdString(languages().target.cnname()); }
    QString engineName() const { return languages().engineName; }
    QString title() const { return persistence_.title(); }
    bool translateEnabled() const;
    QString transcribeLanguage() const { return QString::fromStdString(languages().transcribe.bcp47()); }
    QString targetLanguage() const { return QString::fromStdString(languages().target.bcp47()); }
    QString recordDurationText() const;
    bool connected() const { return stream_.connected(); }
    QString endpoint() const { return stream_.endpoint(); }
    QString transportName() const { return stream_.transportName(); }
    bool showToBottom() const { return scroll_.showToBottom(); }
    bool autoScroll() const { return scroll_.autoScroll(); }
    TextStyle* textStyle() { return &textStyle_; }
    AudioRecorder* recorder() const { return capture_.source(); }
    AudioStreamingClient* audioClient() const { return stream_.client().get(); }
    // Chunks handed to the stream client / written to the file so far (for tools and tests).
    qint64 bytesRecorded() const { return capture_.bytesRecorded(); }

  signals:
    void appBarChanged();
    void recordDurationChanged();
    void latencyChanged();
    void micButtonChanged();
    void waveformChanged();
    // The list should scroll to its end (force: also when automatic scrolling is off).
    void scrollToBottomRequested(bool force);
    void connectionChanged();
    void bottomButtonChanged();
    // Unthrottled: the open section's text was replaced / a section's translation delivered.
    void sectionTextChanged(int index);
    void translationDelivered(int index, int end);
    void sectionOpened(int index);
    // After every save, with the note's id.
    void saved(qint64 noteId);
    // The capture could not start, or stopped with a failure; the reason in the user's terms.
    void captureFailed(const QString& reason);
    void inputEnded();
    void offline();

  private:
    const SessionLanguages& languages() const { return transcript_.languages(); }
    QCoro::Task<void> initNote();
    void loadTranslateLang();
    void initUserSetting();
    void onResponse(const voxilo::TextResponse& response);
    void onStreamStatus(ConnectionState state);
    void onAmplitude(double db);
    void _updateRecordState(RecorderState state);
    void tick();
    QCoro::Task<void> pickLanguages();
    SessionPersistence::Content content(bool dropBlankLast);
    void analytics(const QString& name, const QVariantMap& params = {});

    TranscribeEnvironment env_;
    std::optional<QString> routeId_;
    SessionStream stream_;
    SessionCapture capture_;
    SessionTranscript transcript_;
    SessionPersistence persistence_;
    SessionSupervision supervision_;
    int recordDuration_ = 0;
    QList<double> waveform_;
    TranscriptScroll scroll_;
    TextStyle textStyle_;
    QString sessionId_;
    qint64 startTimeMs_;
    RecorderState recordState_ = RecorderState::stop;
    bool firstResponse_ = false;
    bool captureEnded_ = false;
    bool screenBuilt_ = false;
    bool closed_ = false;
    Subscription responseSub_, statusSub_;
    std::vector<QMetaObject::Connection> recorderConnections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
