// A recorder that plays a 16 kHz mono 16-bit WAV file as if it were being captured.
#pragma once

#include "audio_recorder.h"
#include "clock.h"
#include "level_meter.h"

#include <QFile>

#include <functional>
#include <memory>

namespace lingora {

class WavFileRecorder final : public AudioRecorder {
    Q_OBJECT

  public:
    enum class Pace {
        // Like a microphone: the chunk holding the audio up to t is emitted t after the start, on
        // the runtime clock; time spent paused shifts what follows.
        realTime,
        // As fast as the consumer takes it: the next chunk follows chunkConsumed() (and the gate).
        fast,
    };

    WavFileRecorder(QString path, Pace pace);
    ~WavFileRecorder() override;

    // Fast pace only: while the gate returns false no chunk is emitted; it is asked again every
    // 20 ms of runtime-clock time.
    void setReady(std::function<bool()> ready);

    QCoro::Task<void> startStream(RecordConfig config) override;
    void pause() override;
    void resume() override;
    QCoro::Task<void> stop() override;
    void dispose() override;
    void chunkConsumed() override;

    static constexpr qint64 gatePollMs = 20;

  private:
    void scheduleNext();
    void emitNext();
    void finish();

    const QString path_;
    const Pace pace_;
    std::function<bool()> ready_;
    std::unique_ptr<QFile> file_;
    qint64 dataBytes_ = 0;
    qint64 at_ = 0;
    LevelMeter meter_;
    Timer timer_;
    bool disposed_ = false;
    // Real time: when the audio's time 0 was (moved on by pauses), and when a pause began.
    qint64 originMs_ = 0;
    qint64 pausedAtMs_ = 0;
    // Fast: the last chunk emitted has not been handed back yet.
    bool awaitingConsumer_ = false;
};

} // namespace lingora
