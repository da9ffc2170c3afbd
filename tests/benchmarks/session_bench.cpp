// The session controller's own cost: per 100 ms chunk (stream send, sliding window, recording file)
// and per recognition response (section update, translator, subtitle push).
#include "fake_recorder.h"
#include "serializing_transport.h"

#include "app_global.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "clock.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"
#include "storage.h"
#include "transcribe_controller.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace lingora;
using lingora::test::FakeRecorder;
using lingora::test::SerializingTransport;

namespace {

// Measures TranscribeController with the transport, recorder and translator replaced by test
// doubles. Each benchmark builds a Session, which takes a controller through its start-up on a
// virtual clock; audio then goes in through recorder->feed and responses through
// transport->callbacks.onResponse, and moving the clock runs the work they scheduled. Construction
// and teardown lie outside the timed loops. The environment lambdas capture this, so a Session
// must stay where it was built.
struct Session {
    QTemporaryDir home;
    VirtualClock* clock;
    std::shared_ptr<SerializingTransport> transport = std::make_shared<SerializingTransport>();
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<TranscribeController> controller;
    int translations = 0;

    Session() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/share").toUtf8());
        Runtime::reset();
        auto c = std::make_unique<VirtualClock>();
        // The Runtime takes ownership, so this raw pointer is good only until the Runtime::reset
        // in the destructor.
        clock = c.get();
        Runtime::setClock(std::move(c));
        Runtime::setAnalytics(std::make_unique<LogAnalytics>());
        Settings::storage().setEndpoint("127.0.0.1:36249");
        Settings::storage().setMode("tcp");
        TranscribeEnvironment env;
        env.makeClient = [this] {
            return std::make_shared<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
        };
        env.makeRecorder = [this] {
            auto r = std::make_unique<FakeRecorder>();
            recorder = r.get();
            return r;
        };
        env.heartbeat = [](bool) -> QCoro::Task<int> { co_return 0; };
        env.translate = [this](QString t, QString, QString, int) -> QCoro::Task<std::optional<QString>> {
            ++translations;
            co_return t;
        };
        env.leave = [] {};
        env.settings = []() -> const AppGlobal& { return Settings::global(); };
        controller = std::make_unique<TranscribeController>(std::nullopt, env);
        // Start-up is stepped in a fixed order: onInit, onReady, the whole ready delay, then a
        // response with end set to -1 handed straight to the transport's callback.
        spawn(controller->onInit());
        clock->runPending();
        controller->onReady();
        clock->advance(TranscribeController::readyDelayMs);
        voxilo::TextResponse ack;
        ack.set_end(-1);
        transport->callbacks.onResponse(ack);
        clock->runPending();
    }
    ~Session() {
        // The close gets 10 virtual ms before the controller is destroyed; the Runtime, which owns
        // the clock, goes last.
        spawn(controller->onClose());
        clock->advance(10);
        controller.reset();
        Runtime::reset();
    }
};

QByteArray speechChunk() {
    // 1600 samples of 16 bits at 16 kHz are 3200 bytes, or 100 ms. The 190 Hz tone completes
    // exactly 19 cycles in that time, so feeding the same chunk repeatedly makes a wave without
    // jumps.
    QByteArray pcm(3200, Qt::Uninitialized);
    for (int i = 0; i < 1600; ++i)
        qToLittleEndian(qint16(7000 * std::sin(2 * M_PI * 190 * i / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

void BM_HandleOneChunk(benchmark::State& state) {
    Session s;
    const QByteArray chunk = speechChunk();
    for (auto _ : state) {
        s.recorder->feed(chunk);
        s.clock->runPending();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * chunk.size());
}
BENCHMARK(BM_HandleOneChunk)->Unit(benchmark::kMicrosecond);

void BM_HandleOneResponse(benchmark::State& state) {
    Session s;
    QString text = QStringLiteral("Hello everyone, today we talk about");
    int n = 0;
    for (auto _ : state) {
        voxilo::TextResponse r;
        // A growing partial, finalised every 20 responses (a new section each time).
        text += QStringLiteral(" word");
        r.set_transcript(text.toStdString());
        // With n at 20 the response gets end 1 and carries the opening text plus 20 words. The
        // text is already copied into r, so resetting it to "Next" affects only response 21, which
        // reads "Next word".
        r.set_end(++n % 20 == 0 ? 1 : 0);
        if (r.end() == 1) text = QStringLiteral("Next");
        s.transport->callbacks.onResponse(r);
        s.clock->advance(10);
    }
    benchmark::DoNotOptimize(s.translations);
}
BENCHMARK(BM_HandleOneResponse)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("lingora.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
