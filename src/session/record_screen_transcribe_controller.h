// The session whose audio is the system's sound, captured by the platform while the user watches a
// video, a live stream or an online class in another application and follows the floating
// subtitles. The capture is the user's to start and stop; nothing is saved until the user saves.
#pragma once

#include "screen_session_controller.h"

#include <deque>

namespace lingora {

class RecordingSink;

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
    const QString& audioFileName() const { return audioFileName_; }
    // Bytes of captured audio written to the recording so far.
    qint64 bytesRecorded() const { return bytesRecorded_; }

  protected:
    void initVariant() override;
    QCoro::Task<bool> startCapture() override;
    void openRecording() override;
    void closeRecording() override;
    QString audioName() const override { return audioFileName_; }
    QCoro::Task<void> closeVariant() override;
    void discardUnsaved() override;
    void onSpokenLanguageChanged() override;

  private:
    void onChunk(const QByteArray& pcm);
    QCoro::Task<void> pumpChunks();
    void writeRecording(const QByteArray& pcm);

    std::shared_ptr<AudioStreamingClient> audioClient_;
    std::unique_ptr<RecordingSink> fileSink_;
    QString audioFileName_;
    QString recordingPath_;
    qint64 bytesRecorded_ = 0;
    std::deque<QByteArray> chunkQueue_;
    bool pumping_ = false;
    Subscription dataSub_, connectivitySub_;
};

} // namespace lingora
