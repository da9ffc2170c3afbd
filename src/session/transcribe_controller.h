// The microphone session's screen facade: one live transcription from the moment its screen
// opens until it closes, built from the session pieces (capture, transcript, persistence,
// supervision, stream) through a TranscribeEnvironment. Beside what every session screen shows it
// holds what only this screen shows (the note's title, the microphone button, the waveform) and the
// order in which the pieces start and stop. It runs without any screen; a screen binds to its
// properties and model.
#pragma once

#include "audio_recorder.h"
#include "session_capture.h"
#include "session_screen.h"
#include "session_stream.h"
#include "session_supervision.h"
#include "transcribe_environment.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace lingora {

class AudioStreamingClient;

class TranscribeController : public SessionScreen {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY micButtonChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY micButtonChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY micButtonChanged)
    Q_PROPERTY(QList<double> waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(QString title READ title NOTIFY appBarChanged)

  public:
    static constexpr qint64 readyDelayMs = 170;
    static constexpr int reminderSeconds = SessionSupervision::reminderSeconds;
    static constexpr int autoSaveEverySeconds = SessionPersistence::autoSaveEverySeconds;
    static constexpr int waveformValues = 100;

    // noteId: the "id" route parameter (a note to continue); blank or absent starts a new note.
    explicit TranscribeController(std::optional<QString> noteId = std::nullopt,
                                  TranscribeEnvironment env = TranscribeEnvironment::production());
    ~TranscribeController() override;

    QCoro::Task<void> onInit() override;
    void onReady() override;
    QCoro::Task<void> onClose() override;

    QCoro::Task<void> startRecording();
    void startTranscription();
    QCoro::Task<void> stopRecording();
    QCoro::Task<void> autoSave();
    // The microphone button: pause, or resume with a fresh hour before the reminder.
    Q_INVOKABLE void toggleMic();
    Q_INVOKABLE void save();
    // A section's translation replaced by the user (the AI polish), repainted at once.
    Q_INVOKABLE void setSectionTranslation(int row, const QString& text);
    Q_INVOKABLE void saveFromButton();
    // Bar heights of the level meter for levels (the waveform property, so that a binding that
    // passes it follows every new level) and a width (see waveform.h).
    Q_INVOKABLE QList<double> waveformHeights(const QList<double>& levels, double availableWidth,
                                              double barWidth, double minHeight, double maxHeight) const;

    int reminderCountdown() const { return supervision_.reminderCountdown(); }
    int latencyMs() const override { return stream_.latencyMs(); }
    bool connected() const override { return stream_.connected(); }
    QString endpoint() const override { return stream_.endpoint(); }
    QString transportName() const override { return stream_.transportName(); }
    qint64 untitledIndex() const { return persistence_.untitledIndex(); }
    const QString& audioFileName() const { return capture_.audioFileName(); }
    RecorderState recordState() const { return recordState_; }
    bool recording() const { return recordState_ == RecorderState::record; }
    bool paused() const { return recordState_ == RecorderState::pause; }
    // The capture has ended for good (stopped for saving, failed, or its input ended): nothing
    // records any more, whatever the screen still offers.
    bool stopped() const { return captureEnded_; }
    QList<double> waveform() const { return waveform_; }
    QString title() const { return persistence_.title(); }
    AudioRecorder* recorder() const { return capture_.source(); }
    AudioStreamingClient* audioClient() const { return stream_.client().get(); }
    // Chunks handed to the stream client / written to the file so far (for tools and tests).
    qint64 bytesRecorded() const { return capture_.bytesRecorded(); }

  signals:
    void micButtonChanged();
    void waveformChanged();
    // The capture could not start, or stopped with a failure; the reason in the user's terms.
    void captureFailed(const QString& reason);
    void inputEnded();
    void offline();

  protected:
    void onResponse(const voxilo::TextResponse& response) override;
    void languagesLoaded() override { capture_.setLanguageCode(languages().transcribeCode()); }
    void onSpokenLanguageChanged() override { stream_.reconnect(); }

  private:
    QCoro::Task<void> initNote();
    void onAmplitude(double db);
    void _updateRecordState(RecorderState state);
    void tick();
    SessionPersistence::Content content(bool dropBlankLast);

    TranscribeEnvironment env_;
    std::optional<QString> routeId_;
    SessionStream stream_;
    SessionCapture capture_;
    SessionSupervision supervision_;
    QList<double> waveform_;
    RecorderState recordState_ = RecorderState::stop;
    bool firstResponse_ = false;
    bool captureEnded_ = false;
    std::vector<QMetaObject::Connection> recorderConnections_;
};

} // namespace lingora
