// The session whose audio is the system's sound, captured by the platform while the user watches a
// video, a live stream or an online class in another application and follows the floating
// subtitles. The capture is the user's to start and stop; nothing is saved until the user saves.
#pragma once

#include "screen_session_controller.h"
#include "session_capture.h"

namespace lingora {

class RecordScreenTranscribeController : public ScreenSessionController {
    Q_OBJECT

  public:
    explicit RecordScreenTranscribeController(
        ScreenSessionEnvironment env = ScreenSessionEnvironment::production());
    ~RecordScreenTranscribeController() override;

    bool connected() const override;
    QString endpoint() const override;
    QString transportName() const override;
    AudioStreamingClient* audioClient() const { return audioClient_.get(); }
    const QString& audioFileName() const { return audio_->audioFileName(); }
    // Bytes of captured audio handled so far.
    qint64 bytesRecorded() const { return audio_->bytesRecorded(); }

  protected:
    void initVariant() override;
    QCoro::Task<bool> startCapture() override;
    void openRecording() override { audio_->openFile(); }
    void closeRecording() override { audio_->closeFile(); }
    QString audioName() const override { return audio_->audioFileName(); }
    qint64 audioBytes() override { return audio_->recordedFileBytes(); }
    void clearReplay() override { audio_->clearWindow(); }
    QCoro::Task<void> closeVariant() override;
    void onSpokenLanguageChanged() override;

  private:
    std::shared_ptr<AudioStreamingClient> audioClient_;
    // The audio side: the platform's chunks to the stream and into a recording started afresh.
    std::unique_ptr<SessionCapture> audio_;
    Subscription connectivitySub_;
};

} // namespace lingora
