// Mends the start of each audio frame before recognition. Every frame's ADPCM block starts again at
// the smallest step size, so where the signal is loud the decoder needs several samples to catch
// up: those samples ramp slowly towards the signal instead of following it, a click at every frame
// boundary (every 32 ms on the QUIC path) that costs the recogniser words. The frame's first sample
// is exact (it is in the block's header); the catch-up samples after it are redrawn by linear
// prediction from the decoded signal around them: forwards from the end of the frame before, and
// backwards from the samples the decoder follows again.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace lingora::server {

class FrameStartRepair {
  public:
    // Decodes one whole audioContent value (length prefix and block) as decodeFrame does, throwing
    // its errors, and mends its start.
    std::vector<int16_t> decode(const QByteArray& frame);

    // A decoder still behind after this many samples is left alone from there on.
    static constexpr int kMaxRepairedSamples = 32;
    // The prediction: its order, and how much signal on each side it learns from.
    static constexpr int kPredictorOrder = 16;
    static constexpr int kHistory = 256;

    // block: one frame's ADPCM block (header and codes) as sent; samples: what it decodes to, in
    // arrival order with the frames before it. Returns how many samples were redrawn.
    int apply(const QByteArray& block, std::vector<int16_t>& samples);
    // The next frame does not follow the last one (a new stream, audio lost on the way).
    void reset() { tail_.clear(); }

  private:
    std::vector<double> tail_; // the end of the signal so far, at most kHistory samples
};

} // namespace lingora::server
