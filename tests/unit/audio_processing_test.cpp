// Voice processing on signals built in the test: an echo of what the machine plays is removed from
// the microphone, and audio passes unchanged when nothing is asked for.
#include "audio_processing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace lingora;

namespace {

constexpr int rate = VoiceProcessor::sampleRate;

// Noise shaped like speech: low-passed, in syllable-long bursts with short gaps, about -20 dBFS.
std::vector<int16_t> speechLike(int ms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> out(std::size_t(ms) * rate / 1000);
    double low = 0, band = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        low += 0.3 * (noise(random) - low);
        band += 0.5 * (low - band);
        const double t = double(i) / rate;
        const double envelope =
            std::max(0.0, std::sin(2 * M_PI * 3.1 * t)) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.4 * t));
        out[i] = int16_t(std::clamp(band * envelope * 9000.0, -32767.0, 32767.0));
    }
    return out;
}

double energy(const std::vector<int16_t>& s, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return sum;
}

double db(double ratio) {
    return 10 * std::log10(ratio);
}

// The microphone hears only the far end, delayed and quieter.
struct EchoScene {
    std::vector<int16_t> far;
    std::vector<int16_t> near;

    EchoScene(int ms, int delayMs, double gain) : far(speechLike(ms, 7)), near(far.size(), 0) {
        const std::size_t delay = std::size_t(delayMs) * rate / 1000;
        for (std::size_t i = delay; i < far.size(); ++i)
            near[i] = int16_t(far[i - delay] * gain);
    }

    // Feeds both directions in steps of `step` samples, the far end first, and returns the output.
    std::vector<int16_t> run(VoiceProcessor& p, std::size_t step) const {
        std::vector<int16_t> out = near;
        for (std::size_t at = 0; at < far.size(); at += step) {
            const std::size_t n = std::min(step, far.size() - at);
            p.farEnd(far.data() + at, n);
            p.process(out.data() + at, n);
        }
        return out;
    }
};

} // namespace

TEST(VoiceProcessorTest, EchoOfThePlayedAudioIsCancelledAndTheTalkerIsNot) {
    for (const int delayMs : {40, 60}) {
        EchoScene scene(10'000, delayMs, 0.5);
        // Then the machine falls silent and someone speaks into the microphone.
        const std::vector<int16_t> talker = speechLike(3'000, 5);
        const std::size_t talkFrom = scene.far.size();
        scene.far.resize(talkFrom + talker.size(), 0);
        scene.near.insert(scene.near.end(), talker.begin(), talker.end());

        VoiceProcessor p(/*echoCancel=*/true, /*autoGain=*/false, /*noiseSuppress=*/false);
        p.setStreamDelayMs(delayMs);
        const std::vector<int16_t> out = scene.run(p, 1600);
        // After the canceller has converged: the last 4 s of echo.
        const std::size_t echoFrom = talkFrom - 4 * rate;
        const double echoGain = db(energy(out, echoFrom, talkFrom) / energy(scene.near, echoFrom, talkFrom));
        EXPECT_LT(echoGain, -10.0) << "delay " << delayMs << " ms";
        const std::size_t end = scene.near.size();
        const double talkGain =
            db(energy(out, end - 2 * rate, end) / energy(scene.near, end - 2 * rate, end));
        EXPECT_GT(talkGain, -3.0) << "delay " << delayMs << " ms";
    }
}

TEST(VoiceProcessorTest, WithoutEchoCancellationTheEchoStays) {
    const EchoScene scene(4'000, 50, 0.5);
    VoiceProcessor p(false, false, false);
    const std::vector<int16_t> out = scene.run(p, 1600);
    EXPECT_EQ(out, scene.near);
    EXPECT_FALSE(p.echoCancel());
}

TEST(VoiceProcessorTest, GainRaisesAQuietTalkerAndSuppressionLowersSteadyNoise) {
    std::vector<int16_t> quiet = speechLike(6'000, 9);
    for (auto& s : quiet)
        s = int16_t(s / 30);
    std::vector<int16_t> hiss(std::size_t(6 * rate));
    std::mt19937 random(2);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (auto& s : hiss)
        s = int16_t(noise(random));

    const auto gainOf = [](VoiceProcessor& p, const std::vector<int16_t>& in) {
        std::vector<int16_t> out = in;
        for (std::size_t at = 0; at < out.size(); at += 1600)
            p.process(out.data() + at, std::min<std::size_t>(1600, out.size() - at));
        const std::size_t from = out.size() - 2 * rate;
        return db(energy(out, from, out.size()) / energy(in, from, in.size()));
    };
    VoiceProcessor gain(false, /*autoGain=*/true, false);
    EXPECT_GT(gainOf(gain, quiet), 3.0); // the digital gain adds up to 9 dB
    VoiceProcessor suppression(false, false, /*noiseSuppress=*/true);
    EXPECT_LT(gainOf(suppression, hiss), -6.0);
}

TEST(VoiceProcessorTest, PiecesOfAnyLengthComeOutAsOneStream) {
    // Pieces that are not whole 10 ms frames: the output is the input, one frame less a sample
    // later, without a gap or a reordering.
    const std::vector<int16_t> in = speechLike(1'000, 3);
    VoiceProcessor p(false, false, false);
    std::vector<int16_t> out = in;
    std::size_t at = 0;
    for (const std::size_t n : {100, 333, 1, 1000, 2566, 12000}) {
        p.process(out.data() + at, n);
        at += n;
    }
    ASSERT_EQ(at, in.size());
    const std::size_t lag = VoiceProcessor::frameSamples - 1;
    for (std::size_t i = 0; i < lag; ++i)
        ASSERT_EQ(out[i], 0) << i;
    for (std::size_t i = lag; i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i - lag]) << i;
}
