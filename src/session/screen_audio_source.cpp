/*
 * Turns the capture service's PCM events into chunk signals while the state is record. Pausing
 * leaves the subscription open, so audio arriving meanwhile is dropped, not buffered; stop cancels
 * the subscription.
 */
#include "screen_audio_source.h"

namespace lingora {

QCoro::Task<void> ScreenAudioSource::startStream(RecordConfig) {
    data_ = service_.listen([this](const QByteArray& pcm) {
        if (pcm.isEmpty() || state() != RecorderState::record) return;
        emit chunk(pcm);
    });
    setState(RecorderState::record);
    co_return;
}

void ScreenAudioSource::pause() {
    if (state() == RecorderState::record) setState(RecorderState::pause);
}

void ScreenAudioSource::resume() {
    if (state() == RecorderState::pause) setState(RecorderState::record);
}

QCoro::Task<void> ScreenAudioSource::stop() {
    data_.cancel();
    setState(RecorderState::stop);
    co_return;
}

} // namespace lingora
