// The platform's system-audio capture as a session's audio source: the PCM chunks of the event
// channel "audio_stream", delivered as a recorder delivers its chunks. The platform capture itself
// is started and stopped over the method channel by the screen's capture button, not here. An
// event without bytes is no audio and is dropped.
#pragma once

#include "audio_recorder.h"
#include "screen_capture_service.h"

namespace lingora {

class ScreenAudioSource final : public AudioRecorder {
    Q_OBJECT

  public:
    QCoro::Task<void> startStream(RecordConfig config) override;
    void pause() override;
    void resume() override;
    QCoro::Task<void> stop() override;
    void dispose() override { data_.cancel(); }

  private:
    ScreenCaptureService service_;
    Subscription data_;
};

} // namespace lingora
