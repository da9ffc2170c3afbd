// The streaming client's own cost: per second of audio sent (10 chunks of 100 ms: framing, message,
// serialisation, the call's write), and per response received (parse, publish, deliver).
#include "app_global.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "clock.h"
#include "events.h"
#include "runtime.h"
#include "serializing_transport.h"
#include "services.h"
#include "settings.h"
#include "storage.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace lingora;
using lingora::test::SerializingTransport;

namespace {

// Measures AudioStreamingClient alone, without a controller, in both directions. Setup starts a
// client over the serialising transport on a virtual clock and gives it a first response with end
// -1; the send benchmark then calls sendAudio directly, while the receive benchmark enters through
// the transport's callback and counts what comes out of the Runtime's event bus. Settings are
// filled in before the client is built. The client is destroyed before Runtime::reset, which also
// ends the life of the clock behind the raw pointer.
struct Setup {
    QTemporaryDir home;
    VirtualClock* clock;
    std::shared_ptr<SerializingTransport> transport = std::make_shared<SerializingTransport>();
    std::unique_ptr<AudioStreamingClient> client;
    Setup() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
        Runtime::reset();
        auto c = std::make_unique<VirtualClock>();
        clock = c.get();
        Runtime::setClock(std::move(c));
        Settings::global().storedDeviceIdRead(QStringLiteral("device-0123456789"));
        Settings::global().appVersionRead(QStringLiteral("0.1.0:1"));
        Settings::global().clientIpFound(QStringLiteral("203.0.113.7"));
        Settings::storage().setEndpoint("127.0.0.1:36249");
        Settings::storage().setMode("tcp");
        client = std::make_unique<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
        clock->runPending();
        voxilo::TextResponse ack;
        ack.set_end(-1);
        transport->callbacks.onResponse(ack);
        clock->runPending();
    }
    ~Setup() {
        client.reset();
        Runtime::reset();
    }
};

// Holds 100 ms: 1600 samples of 16 bits at 16 kHz. The two tones fit 19 and 125 whole cycles, so
// repeated chunks join smoothly, and their sum stays within 9000, well inside the 16-bit range.
QByteArray speechChunk() {
    QByteArray pcm(3200, Qt::Uninitialized);
    for (int i = 0; i < 1600; ++i)
        qToLittleEndian(qint16(7000 * std::sin(2 * M_PI * 190 * i / 16000.0) +
                               2000 * std::sin(2 * M_PI * 1250 * i / 16000.0)),
                        pcm.data() + 2 * i);
    return pcm;
}

void BM_SendOneSecondOfAudio(benchmark::State& state) {
    Setup s;
    const QByteArray chunk = speechChunk();
    for (auto _ : state) {
        // Ten chunks of 100 ms make the second. An iteration of 500 µs would thus mean 0.05 % of a
        // core.
        for (int i = 0; i < 10; ++i)
            spawn(s.client->sendAudio(chunk, "42-1700000000000-1", "cmn-Hans-CN"));
    }
    // One iteration is one second of audio: its time over one second is the share of a core.
}
BENCHMARK(BM_SendOneSecondOfAudio)->Unit(benchmark::kMicrosecond);

void BM_ReceiveOneResponse(benchmark::State& state) {
    Setup s;
    voxilo::TextResponse r;
    r.set_transcript("Hello world, this is the sentence in progress and it keeps growing");
    r.set_end(0);
    r.set_timestamp(1'700'000'000'000);
    // Serialised once, outside the loop, so that each iteration pays for parsing but not for
    // building the message.
    const std::string wire = r.SerializeAsString();
    int delivered = 0;
    // Declared after s, so the subscription goes away before Setup's destructor resets the Runtime
    // it came from.
    auto sub = Runtime::bus().on<ResponseStreamEvent>([&](const ResponseStreamEvent&) { ++delivered; });
    for (auto _ : state) {
        voxilo::TextResponse parsed;
        parsed.ParseFromString(wire);
        s.transport->callbacks.onResponse(parsed);
        s.clock->runPending();
    }
    benchmark::DoNotOptimize(delivered);
}
BENCHMARK(BM_ReceiveOneResponse)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lingora.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
