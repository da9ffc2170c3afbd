#include "frame_start_repair.h"

#include "audio_frames.h"
#include "ima_adpcm.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace lingora::server {
namespace {

// A code of magnitude 7 says the step was too small for the difference: the decoder is behind.
constexpr int kSaturated = 7;
// Samples after the first one the decoder follows that are redrawn all the same: the step that
// caught up is far too large for a moment, so the samples just after it still overshoot.
constexpr int kMargin = 6;
constexpr int kOrder = FrameStartRepair::kPredictorOrder;
using Coefficients = std::array<double, kOrder>;

int codeMagnitude(const uint8_t* codes, int i) {
    const uint8_t byte = codes[i / 2];
    return ((i & 1) ? (byte >> 4) : byte) & 7;
}

// Linear prediction coefficients of a stretch of signal (autocorrelation of the Hann-windowed
// stretch, Levinson-Durbin): x[n] ≈ -Σ a[k] x[n-1-k], and as well backwards in time.
Coefficients predictor(const std::vector<double>& signal) {
    Coefficients a{};
    const size_t n = signal.size();
    if (n <= size_t(kOrder)) return a;
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = signal[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(n)));
    std::array<double, kOrder + 1> r{};
    for (int k = 0; k <= kOrder; ++k)
        for (size_t i = 0; i + size_t(k) < n; ++i)
            r[size_t(k)] += w[i] * w[i + size_t(k)];
    if (r[0] <= 0) return a;
    r[0] *= 1.0001; // a little white noise keeps the recursion stable
    std::array<double, kOrder + 1> c{1.0};
    double error = r[0];
    for (int i = 1; i <= kOrder; ++i) {
        double acc = r[size_t(i)];
        for (int j = 1; j < i; ++j)
            acc += c[size_t(j)] * r[size_t(i - j)];
        const double k = -acc / error;
        auto next = c;
        for (int j = 1; j < i; ++j)
            next[size_t(j)] = c[size_t(j)] + k * c[size_t(i - j)];
        next[size_t(i)] = k;
        c = next;
        error *= 1 - k * k;
        if (error <= 0) break;
    }
    for (int k = 0; k < kOrder; ++k)
        a[size_t(k)] = c[size_t(k) + 1];
    return a;
}

// Continues `known` by `count` predicted samples.
std::vector<double> extend(std::vector<double> known, const Coefficients& a, int count) {
    const size_t from = known.size();
    for (int t = 0; t < count; ++t) {
        double v = 0;
        for (int k = 0; k < kOrder && k < int(known.size()); ++k)
            v -= a[size_t(k)] * known[known.size() - 1 - size_t(k)];
        known.push_back(std::clamp(v, -32768.0, 32767.0));
    }
    return {known.begin() + qsizetype(from), known.end()};
}

} // namespace

std::vector<int16_t> FrameStartRepair::decode(const QByteArray& frame) {
    std::vector<int16_t> samples = decodeFrame(frame);
    apply(frame.mid(2), samples);
    return samples;
}

int FrameStartRepair::apply(const QByteArray& block, std::vector<int16_t>& samples) {
    const int count = int(samples.size());
    int repaired = 0;
    if (count >= 2 && block.size() > ImaAdpcmCodec::headerSize && block[2] == 0) {
        const auto* codes = reinterpret_cast<const uint8_t*>(block.constData()) + ImaAdpcmCodec::headerSize;
        const int available = int(block.size() - ImaAdpcmCodec::headerSize) * 2;
        // Sample 0 is the header's, exact. The decoder is behind while its codes are saturated.
        int caughtUp = 1;
        const int limit = std::min({count, available, kMaxRepairedSamples});
        while (caughtUp < limit && codeMagnitude(codes, caughtUp) == kSaturated)
            ++caughtUp;
        const int end = caughtUp == 1 ? 1 : std::min(caughtUp + kMargin, count - 1);
        if (end > 1) {
            // The gap between sample 0 and `end` is predicted from both sides, forwards from the
            // signal before it (the previous frame's end and sample 0) and backwards from the
            // samples after it, and the two are cross-faded.
            std::vector<double> past(tail_.begin(), tail_.end());
            past.push_back(samples[0]);
            std::vector<double> future;
            for (int i = end; i < count && future.size() < size_t(kHistory); ++i)
                future.push_back(samples[size_t(i)]);
            const bool havePast = past.size() > size_t(2 * kOrder);
            const Coefficients a = predictor(havePast ? past : future);
            const std::vector<double> forward = extend(past, a, end - 1);
            std::vector<double> reversed(future.rbegin(), future.rend());
            std::vector<double> backward = extend(std::move(reversed), a, end - 1);
            std::reverse(backward.begin(), backward.end());
            for (int t = 1; t < end; ++t) {
                const double w = havePast ? double(t) / end : 1.0;
                const double v = (1 - w) * forward[size_t(t - 1)] + w * backward[size_t(t - 1)];
                samples[size_t(t)] = int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
            }
            repaired = end - 1;
        }
    }
    // What the next frame's start is predicted from.
    const int keep = std::min(count, kHistory);
    if (count >= kHistory) tail_.clear();
    tail_.insert(tail_.end(), samples.end() - keep, samples.end());
    if (tail_.size() > size_t(kHistory)) tail_.erase(tail_.begin(), tail_.end() - kHistory);
    return repaired;
}

} // namespace lingora::server
