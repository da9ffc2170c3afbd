// The amplitude readings of a recorder: one level for every 200 ms of audio handed out.
#pragma once

#include "audio_recorder.h"

#include <optional>

namespace lingora {

class LevelMeter {
  public:
    // Takes the next emitted PCM; returns the level of the last 200 ms whenever another 200 ms of
    // audio have gone by.
    std::optional<double> add(const QByteArray& pcm);
    void reset();

  private:
    static constexpr qsizetype windowBytes =
        AudioRecorder::chunkBytes * AudioRecorder::amplitudeIntervalMs / AudioRecorder::chunkMs;
    QByteArray window_;
    qsizetype sinceReading_ = 0;
};

} // namespace lingora
