// Cost of the audio frame pipeline: raw encoding speed, and one 32 ms QUIC piece end to end.
#include "app_global.h"
#include "audio_frames.h"
#include "audio_messages.h"
#include "ima_adpcm.h"

#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace lingora;

namespace {

std::vector<int16_t> testAudio(int n) {
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 200);
    std::vector<int16_t> out(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        const double v =
            8000 * std::sin(2 * M_PI * 180 * t) + 3000 * std::sin(2 * M_PI * 900 * t) + noise(rng);
        out[i] = int16_t(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

void BM_EncodeSamples(benchmark::State& state) {
    const auto samples = testAudio(16000 * 10);
    std::vector<uint8_t> out(ImaAdpcmCodec::blockSize(samples.size()));
    for (auto _ : state) {
        ImaAdpcmCodec::encodeInto(samples, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(samples.size()));
    state.counters["x_realtime"] = benchmark::Counter(double(state.iterations()) * samples.size() / 16000.0,
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeSamples)->Unit(benchmark::kMillisecond);

QByteArray pcmOf(const std::vector<int16_t>& samples) {
    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], pcm.data() + 2 * i);
    return pcm;
}

// What the streaming client holds while it sends: identity, language, session and metrics.
struct Sender {
    AppGlobal global;
    std::optional<QString> language = QStringLiteral("cmn-Hans-CN");
    QString sessionId = QStringLiteral("42-1700000000000-123456");
    NetworkMetrics metrics{3, 120, 25000};
    RedundancyManager frames;
    std::string wire;
    quint64 seq = 0;
    Sender() {
        global.storedDeviceIdRead(QStringLiteral("device-0123456789"));
        global.appVersionRead(QStringLiteral("0.1.0:1"));
        global.clientIpFound(QStringLiteral("203.0.113.7"));
    }
    MessageCommon common() {
        return MessageCommon::from(global, language, 1'700'000'000'000'000 + qint64(seq));
    }
    void send(const MessageCommon& common, const QByteArray& frame) {
        const auto msg = audio_messages::quicAudioFrame(common, frame, sessionId, seq++, metrics);
        msg.SerializeToString(&wire);
        benchmark::DoNotOptimize(wire.data());
    }
};

// Frame + AudioRequest + serialisation of one 1024-byte (32 ms) piece, as sendAudio does on QUIC.
void BM_QuicPieceEndToEnd(benchmark::State& state) {
    const QByteArray piece = pcmOf(testAudio(512));
    Sender sender;
    for (auto _ : state) {
        const QByteArray frame = sender.frames.process(piece);
        sender.send(sender.common(), frame);
    }
}
BENCHMARK(BM_QuicPieceEndToEnd)->Unit(benchmark::kNanosecond);

// A 100 ms capture chunk on the QUIC path (3200 bytes: three full pieces and one of 128 bytes),
// framed two pieces at a time; the figure is per 32 ms of audio.
void BM_QuicChunkPer32ms(benchmark::State& state) {
    const QByteArray chunk = pcmOf(testAudio(1600));
    Sender sender;
    for (auto _ : state) {
        const auto common = sender.common();
        for (const QByteArray& frame : sender.frames.processAll(cutChunk(chunk, true)))
            sender.send(common, frame);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["ns_per_32ms"] = benchmark::Counter(
        double(state.iterations()) * 3.125, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuicChunkPer32ms)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
