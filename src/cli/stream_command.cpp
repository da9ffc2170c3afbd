// stream: a WAV file through the live recognition stream, printing responses and connection events.
#include "commands.h"

#include "app_global.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "catch_up_replay.h"
#include "events.h"
#include "grpc_recognition.h"
#include "real_quic_path.h"
#include "runtime.h"
#include "settings.h"
#include "startup.h"
#include "startup_network.h"
#include "storage.h"
#include "wav_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <memory>

namespace lingora::cli {

namespace {

// After the last audio: the server's answers are awaited this long plus the audio's own length
// (the server decodes at least as fast as real time), with a heartbeat again after this long.
constexpr qint64 kTailBaseMs = 10'000;
constexpr qint64 kHeartbeatAgainMs = 2'000;

} // namespace

int stream(const QStringList& args) {
    QString input, line, mode;
    bool realtime = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--input"))
            input = args.value(++i);
        else if (args[i] == QLatin1String("--line"))
            line = args.value(++i);
        else if (args[i] == QLatin1String("--mode"))
            mode = args.value(++i);
        else if (args[i] == QLatin1String("--realtime"))
            realtime = true;
        else {
            printError(QStringLiteral("stream: unknown argument ") + args[i]);
            return 2;
        }
    }
    if (input.isEmpty() ||
        (!mode.isEmpty() && mode != QLatin1String("tcp") && mode != QLatin1String("quic"))) {
        printError(QStringLiteral(
            "usage: lingora-cli stream --input FILE.wav [--realtime] [--mode tcp|quic] [--line host:port]"));
        return 2;
    }
    // Read piece by piece as it is sent: a file of hours never sits in memory whole.
    std::unique_ptr<WavReader> wav;
    try {
        wav = std::make_unique<WavReader>(input);
        installNetworkServices();
        runBlocking(systemInit());
    } catch (...) {
        printError(errorText(std::current_exception()));
        return 1;
    }
    // A line or mode given here is for this run only; the stored choice stays as it is.
    LineChoice choice;
    if (!line.isEmpty()) choice.endpoint = line;
    if (!mode.isEmpty()) choice.mode = mode;

    // The newest acknowledgement's timestamp: the server answers a stream's messages in order, so
    // the acknowledgement of a heartbeat sent after the last audio comes after every answer to it.
    qint64 acknowledged = 0;
    auto responses = Runtime::bus().on<ResponseStreamEvent>([&](const ResponseStreamEvent& e) {
        const auto& r = e.response;
        if (r.end() == -1) acknowledged = std::max<qint64>(acknowledged, r.timestamp());
        emitJson({{"event", "response"},
                  {"transcript", QString::fromStdString(r.transcript())},
                  {"end", r.end()},
                  {"code", r.code()},
                  {"message", QString::fromStdString(r.message())},
                  {"timestamp", QString::number(r.timestamp())}});
    });
    auto states = Runtime::bus().on<AudioStreamStatusEvent>([](const AudioStreamStatusEvent& e) {
        emitJson({{"event", "status"}, {"state", connectionStateName(e.state)}});
    });

    AudioStreamingClient client(std::make_shared<GrpcRecognitionTransport>(),
                                std::make_shared<RealQuicPath>(), choice);
    const QString sessionId = QStringLiteral("%1-%2-%3")
                                  .arg(Settings::global().deviceRecordId())
                                  .arg(Runtime::clock().nowMs())
                                  .arg(QRandomGenerator::global()->bounded(1000000));
    const QString language = QString::fromStdString(Settings::storage().getTranscribeLang().transcribecode());
    constexpr qsizetype chunkBytes = 3200; // 100 ms
    CatchUpReplay replay;
    bool wasConnected = false;
    Stopwatch clockwatch;
    Stopwatch offline;
    constexpr qint64 giveUpMs = 30'000;
    while (!wav->atEnd()) {
        if (client.connected())
            offline.restart();
        else if (offline.elapsedMs() > giveUpMs) {
            printError(
                QStringLiteral("stream: no connection to %1 for 30 s, giving up").arg(client.endpoint()));
            client.clean();
            return 1;
        }
        if (client.connected() != wasConnected) {
            wasConnected = client.connected();
            emitJson({{"event", wasConnected ? "connected" : "disconnected"},
                      {"endpoint", client.endpoint()},
                      {"mode", transportModeName(client.mode())},
                      {"transport", client.mode() == TransportMode::quic ? "QUIC" : "gRPC"}});
        }
        if (!client.connected() && !realtime) {
            runBlocking(delay(20)); // a file need not be captured in real time: wait for the stream
            continue;
        }
        // In real time, capture goes on while disconnected, and the last 3 s are replayed afterwards.
        QByteArray chunk;
        try {
            chunk = wav->next(chunkBytes);
        } catch (...) {
            printError(errorText(std::current_exception()));
            client.clean();
            runBlocking(client.shutdown());
            return 1;
        }
        const qint64 at = wav->position();
        if (const auto buffer = replay.bufferFor(chunk, client.connected()))
            runBlocking(client.sendAudio(*buffer, sessionId, language));
        else
            runBlocking(delay(100));
        runBlocking(delay(realtime ? std::max<qint64>(0, at / 32 - clockwatch.elapsedMs()) : 0));
    }
    // Every result of the file arrives before closing: a heartbeat goes out after the last audio,
    // and its acknowledgement comes once the server has answered everything sent before it. A file
    // sent faster than real time may have most of its audio still to decode, so the wait scales with
    // the audio's length; the heartbeat is sent again while the line is down or slow to answer.
    const qint64 audioMs = wav->position() / 32;
    const qint64 waitMs = kTailBaseMs + audioMs;
    const qint64 lastAudioMs = Runtime::clock().nowMs();
    Stopwatch tail;
    Stopwatch sinceHeartbeat;
    bool heartbeatSent = false;
    while (acknowledged < lastAudioMs) {
        if (tail.elapsedMs() > waitMs) {
            printError(QStringLiteral("stream: the server did not answer all %1 s of audio within %2 s")
                           .arg(audioMs / 1000.0, 0, 'f', 1)
                           .arg(waitMs / 1000));
            client.clean();
            runBlocking(client.closeStream());
            runBlocking(client.shutdown());
            return 1;
        }
        if (client.connected() && (!heartbeatSent || sinceHeartbeat.elapsedMs() > kHeartbeatAgainMs)) {
            client.sendKeepAlive();
            heartbeatSent = true;
            sinceHeartbeat.restart();
        }
        runBlocking(delay(20));
    }
    client.clean();
    runBlocking(client.closeStream());
    runBlocking(client.shutdown());
    emitJson({{"event", "closed"}});
    return 0;
}

} // namespace lingora::cli
