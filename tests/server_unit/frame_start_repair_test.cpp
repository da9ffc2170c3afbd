// The mended start of each ADPCM frame, on signals made here: where the decoder has to catch up
// with a loud signal the first samples of every frame come out closer to the signal than decoded;
// where it follows from the start, nothing changes.
#include "audio_frames.h"
#include "recognition/frame_start_repair.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>

namespace lingora::server {
namespace {

// Three tones at `amplitude` each, like the strong harmonics of a voiced sound.
std::vector<int16_t> tones(int samples, double amplitude) {
    std::vector<int16_t> out(size_t(samples), 0);
    for (int i = 0; i < samples; ++i) {
        const double t = i / 16000.0;
        out[size_t(i)] = int16_t(amplitude * (std::sin(2 * std::numbers::pi * 180 * t) +
                                              0.6 * std::sin(2 * std::numbers::pi * 730 * t + 1) +
                                              0.3 * std::sin(2 * std::numbers::pi * 2400 * t + 2)));
    }
    return out;
}

QByteArray pcmOf(std::span<const int16_t> s) {
    return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * 2));
}

struct Errors {
    double start = 0; // RMS error over the first 16 samples of the frames
    double rest = 0;  // over the samples after the first kMaxRepairedSamples
};

// The signal in 512-sample QUIC frames, decoded plainly or mended.
Errors errorsOf(const std::vector<int16_t>& signal, bool mend, int* redrawn = nullptr) {
    FrameStartRepair repair;
    double start = 0, rest = 0;
    int startCount = 0, restCount = 0;
    for (size_t at = 0; at + 512 <= signal.size(); at += 512) {
        const auto piece = std::span(signal).subspan(at, 512);
        const QByteArray frame = RedundancyManager().process(pcmOf(piece));
        auto decoded = decodeFrame(frame);
        if (mend) {
            const int n = repair.apply(frame.mid(2), decoded);
            if (redrawn) *redrawn += n;
        }
        for (size_t i = 0; i < 512; ++i) {
            const double e = double(decoded[i]) - piece[i];
            if (i < 16) {
                start += e * e;
                ++startCount;
            } else if (i >= size_t(FrameStartRepair::kMaxRepairedSamples)) {
                rest += e * e;
                ++restCount;
            }
        }
    }
    return {std::sqrt(start / startCount), std::sqrt(rest / restCount)};
}

TEST(FrameStartRepairTest, LoudSignalFrameStartsComeCloserToTheSignal) {
    for (const double amplitude : {4000.0, 9000.0}) {
        const auto signal = tones(16000, amplitude);
        int redrawn = 0;
        const Errors plain = errorsOf(signal, false);
        const Errors mended = errorsOf(signal, true, &redrawn);
        EXPECT_GT(redrawn, 0) << amplitude;
        EXPECT_LT(mended.start, plain.start * 0.5)
            << "amplitude " << amplitude << ": " << mended.start << " against " << plain.start;
        EXPECT_DOUBLE_EQ(mended.rest, plain.rest) << "the rest of each frame is the decoder's";
    }
}

TEST(FrameStartRepairTest, QuietSignalAndOddFramesAreLeftAsDecoded) {
    const auto quiet = tones(16000, 3);
    int redrawn = 0;
    EXPECT_DOUBLE_EQ(errorsOf(quiet, true, &redrawn).start, errorsOf(quiet, false).start);
    EXPECT_EQ(redrawn, 0);

    // An empty frame and frames too short to mend: no crash, nothing changed.
    FrameStartRepair repair;
    for (const int n : {0, 1, 2}) {
        const auto signal = tones(n, 9000);
        const QByteArray frame = RedundancyManager().process(pcmOf(signal));
        auto decoded = decodeFrame(frame);
        const auto before = decoded;
        repair.apply(frame.mid(2), decoded);
        EXPECT_EQ(decoded, before) << n;
    }
    EXPECT_THROW(repair.decode(QByteArray("\x00\x02zz", 4)), std::exception);
}

} // namespace
} // namespace lingora::server
