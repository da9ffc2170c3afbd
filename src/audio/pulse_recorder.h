// Capture from the system's audio server through PulseAudio's client API (PipeWire's pulse server
// answers the same API): the default input, or the monitor of the default output.
#pragma once

#include "audio_recorder.h"
#include "level_meter.h"

#include <memory>

namespace lingora {

class PulseCapture;
struct PulseOpening;

// Always 16 kHz mono 16-bit (the server converts); RecordConfig chooses the source and the voice
// processing. Opening never blocks the event loop, nor does stop(): libpulse runs on its own thread.
class PulseRecorder final : public AudioRecorder {
    Q_OBJECT

  public:
    PulseRecorder();
    ~PulseRecorder() override;

    QCoro::Task<void> startStream(RecordConfig config) override;
    void pause() override;
    void resume() override;
    QCoro::Task<void> stop() override;
    void dispose() override;

  private:
    void deliver(quint64 generation, const QByteArray& pcm);
    void lose(quint64 generation, int error);
    void closeCapture();

    std::unique_ptr<PulseCapture> capture_;
    std::shared_ptr<PulseOpening> opening_;
    LevelMeter meter_;
    // Each capture has its own number; what a closed capture left queued on the loop is dropped.
    quint64 generation_ = 0;
    bool disposed_ = false;
};

// The user's text for a capture that could not be opened, from the audio server's error code; it
// keeps the server's own wording as the detail.
QString captureOpenErrorText(int paError, bool systemAudio);
// The reason given with failed() when capture breaks off.
QString captureFailureText(int paError);

} // namespace lingora
