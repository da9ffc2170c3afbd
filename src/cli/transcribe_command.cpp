// transcribe: a whole live session without a screen, from a WAV file, the microphone or the
// system's audio; prints what happens as JSON lines and saves the note.
#include "commands.h"

#include "app_global.h"
#include "async.h"
#include "audio_streaming_client.h"
#include "dialogs.h"
#include "events.h"
#include "grpc_client.h"
#include "grpc_recognition.h"
#include "notices.h"
#include "pulse_recorder.h"
#include "real_quic_path.h"
#include "runtime.h"
#include "settings.h"
#include "startup.h"
#include "startup_network.h"
#include "storage.h"
#include "transcribe_controller.h"
#include "translator_engine.h"
#include "wav_file.h"
#include "wav_file_recorder.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <csignal>
#include <utility>

namespace lingora::cli {

namespace {

std::atomic<bool> interrupted{false};

// Notices are part of what the user is told: printed as events.
class PrintedNotices final : public Notices {
  public:
    void showToast(const QString& text) override { print(QStringLiteral("toast"), text); }
    void showNotice(const QString& text, qint64) override { print(QStringLiteral("notice"), text); }
    void showLoading(const QString& text, qint64) override { print(QStringLiteral("loading"), text); }
    void removeAll() override {}

  private:
    static void print(const QString& kind, const QString& text) {
        emitJson({{"event", "notice"}, {"kind", kind}, {"text", text}});
    }
};

QJsonObject sectionJson(const TranscribeController& c, int index) {
    const Section& s = c.sections().at(index);
    return {{"index", index},
            {"section", s.section.value_or(0)},
            {"duration", s.duration.value_or(0)},
            {"original", s.original.value_or(QString())},
            {"translation", s.translation.value_or(QString())}};
}

const char* usageText =
    "usage: lingora-cli transcribe [--input FILE.wav [--fast] | --mic | --system] [--note ID]\n"
    "                              [--duration S] [--no-translate] [--to LANG] [--mode tcp|quic]";

} // namespace

int transcribe(const QStringList& args) {
    QString input, noteId, target, mode;
    bool fast = false, mic = false, system = false, noTranslate = false;
    qint64 durationMs = 0;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--input"))
            input = args.value(++i);
        else if (a == QLatin1String("--fast"))
            fast = true;
        else if (a == QLatin1String("--mic"))
            mic = true;
        else if (a == QLatin1String("--system"))
            system = true;
        else if (a == QLatin1String("--note"))
            noteId = args.value(++i);
        else if (a == QLatin1String("--no-translate"))
            noTranslate = true;
        else if (a == QLatin1String("--to"))
            target = args.value(++i);
        else if (a == QLatin1String("--mode"))
            mode = args.value(++i);
        else if (a == QLatin1String("--duration")) {
            bool ok = false;
            durationMs = qint64(args.value(++i).toDouble(&ok) * 1000);
            if (!ok || durationMs <= 0) {
                printError(QStringLiteral("transcribe: --duration takes a positive number of seconds"));
                return 2;
            }
        } else {
            printError(QStringLiteral("transcribe: unknown argument ") + a + QLatin1Char('\n') + usageText);
            return 2;
        }
    }
    if (int(!input.isEmpty()) + int(mic) + int(system) > 1 || (fast && input.isEmpty()) ||
        (!mode.isEmpty() && mode != QLatin1String("tcp") && mode != QLatin1String("quic"))) {
        printError(QString::fromLatin1(usageText));
        return 2;
    }
    if (!input.isEmpty()) {
        try {
            locateWavData(input); // refuse a wrong file before anything connects
        } catch (...) {
            printError(errorText(std::current_exception()));
            return 1;
        }
    }
    try {
        installNetworkServices();
        runBlocking(systemInit());
    } catch (...) {
        printError(errorText(std::current_exception()));
        return 1;
    }
    Runtime::setNotices(std::make_unique<PrintedNotices>());
    Settings::global().translateChosen(!noTranslate);
    Settings::global().sessionSourceChosen(system);

    bool left = false;
    auto env = TranscribeEnvironment::production();
    std::shared_ptr<AudioStreamingClient> client;
    // A transport given here is for this run only; the stored choice stays as it is.
    if (!mode.isEmpty()) {
        env.makeClient = [mode] {
            LineChoice choice;
            choice.mode = mode;
            return std::make_shared<AudioStreamingClient>(std::make_shared<GrpcRecognitionTransport>(),
                                                          std::make_shared<RealQuicPath>(), choice);
        };
    }
    env.makeClient = [make = env.makeClient, &client] {
        client = make();
        return client;
    };
    if (!input.isEmpty()) {
        env.makeRecorder = [&] {
            auto r = std::make_unique<WavFileRecorder>(input, fast ? WavFileRecorder::Pace::fast
                                                                   : WavFileRecorder::Pace::realTime);
            // When the first audio is captured, and how much it holds: the time base for measuring
            // how long results take after the speech they belong to.
            QObject::connect(r.get(), &AudioRecorder::chunk, r.get(),
                             [first = true](const QByteArray& pcm) mutable {
                                 if (!std::exchange(first, false)) return;
                                 emitJson({{"event", "audio"}, {"ms", qint64(pcm.size() / 32)}});
                             });
            // A file need not be captured in real time: in fast mode it waits for the stream, and
            // for the stream's send queue to drain, so that nothing is dropped on the way.
            constexpr std::size_t maxBacklog = 64 * 1024;
            if (fast)
                r->setReady([&client] {
                    return client && client->connected() && client->sendBacklog() < maxBacklog;
                });
            return r;
        };
    } else if (mic || system) {
        env.makeRecorder = [] { return std::make_unique<PulseRecorder>(); };
    }
    env.leave = [&left] { left = true; };
    // The session heartbeat tells a signed-in device that it has been signed off elsewhere. A
    // command line that never signed in has no account to keep alive: the server would answer
    // every heartbeat with "signed off" and end the run after ten seconds.
    if (!Settings::storage().getIdentifier()) {
        emitJson({{"event", "notice"}, {"kind", "info"}, {"text", "not signed in: no session heartbeat"}});
        env.heartbeat = [](bool) -> QCoro::Task<int> { co_return 0; };
    }
    // The target language given here is for this run only. Without a saved engine the server's
    // first engine is used, as the picker would offer it first.
    std::optional<QString> engine;
    if (!Settings::storage().getTranslateEngine()) {
        auto listed = settle(GrpcClient::instance().engineList());
        const auto list = runBlocking(std::move(listed));
        if (list.value && list.value->engines_size() > 0) {
            engine = QString::fromStdString(list.value->engines(0).name());
            emitJson({{"event", "engine"}, {"name", *engine}});
        }
    }
    env.translate = [engine, target](QString text, QString source, QString to,
                                     int end) -> QCoro::Task<std::optional<QString>> {
        auto call = TranslatorEngine::instance().autoTranslator(text, engine, source,
                                                                target.isEmpty() ? to : target, end);
        co_return co_await call;
    };

    // Questions a screen would ask: the offline dialog saves and exits, the hour reminder goes on.
    auto& dialogs = Dialogs::instance();
    auto answers =
        QObject::connect(&dialogs, &Dialogs::openRequested,
                         [&dialogs](int id, const QString& kind, const QUrl&, const QVariantMap& p) {
                             emitJson({{"event", "dialog"},
                                       {"kind", kind},
                                       {"title", p.value(QStringLiteral("title")).toString()}});
                             const QVariant answer = kind == QLatin1String("timedAction")
                                                         ? QVariant(QStringLiteral("left"))
                                                         : QVariant(false);
                             Runtime::clock().post([&dialogs, id, answer] { dialogs.finish(id, answer); });
                         });

    auto controller = std::make_unique<TranscribeController>(
        noteId.isEmpty() ? std::nullopt : std::optional<QString>(noteId), env);
    auto* c = controller.get();
    bool inputEnded = false;
    QString captureError;
    qint64 savedId = 0;
    // Runtime-clock times of the last text change and the last translation, for the end of input.
    qint64 lastTextAt = 0, lastTranslationAt = 0;
    Stopwatch sinceStart;
    QObject::connect(c, &TranscribeController::sectionTextChanged,
                     [&lastTextAt, &sinceStart] { lastTextAt = sinceStart.elapsedMs(); });
    QObject::connect(c, &TranscribeController::translationDelivered,
                     [&lastTranslationAt, &sinceStart] { lastTranslationAt = sinceStart.elapsedMs(); });
    QObject::connect(c, &TranscribeController::sectionTextChanged, [c](int i) {
        auto o = sectionJson(*c, i);
        o.insert("event", "section");
        emitJson(o);
    });
    QObject::connect(c, &TranscribeController::translationDelivered, [c](int i, int end) {
        auto o = sectionJson(*c, i);
        o.insert("event", "translation");
        o.insert("end", end);
        emitJson(o);
    });
    QObject::connect(c, &TranscribeController::sectionOpened, [c](int i) {
        auto o = sectionJson(*c, i);
        o.insert("event", "sectionOpened");
        emitJson(o);
    });
    QObject::connect(c, &TranscribeController::inputEnded, [&inputEnded] { inputEnded = true; });
    QObject::connect(c, &TranscribeController::captureFailed,
                     [&captureError](const QString& r) { captureError = r; });
    QObject::connect(c, &TranscribeController::saved, [&savedId](qint64 id) {
        savedId = id;
        emitJson({{"event", "saved"}, {"note", id}});
    });
    auto states = Runtime::bus().on<AudioStreamStatusEvent>([](const AudioStreamStatusEvent& e) {
        emitJson({{"event", "status"}, {"state", connectionStateName(e.state)}});
    });

    interrupted = false;
    auto previous = std::signal(SIGINT, [](int) { interrupted = true; });
    auto previousTerm = std::signal(SIGTERM, [](int) { interrupted = true; });

    const auto session = [&]() -> QCoro::Task<int> {
        auto init = settle(c->onInit());
        const auto initialised = co_await init;
        if (initialised.error) {
            printError(QStringLiteral("transcribe: ") + initialised.errorText());
            co_return 1;
        }
        c->onReady();
        Stopwatch& elapsed = sinceStart;
        bool wasConnected = false;
        std::optional<qint64> endSeenAt;
        QString reason;
        while (!left) {
            if (client && client->connected() != wasConnected) {
                wasConnected = client->connected();
                emitJson({{"event", wasConnected ? "connected" : "disconnected"},
                          {"endpoint", client->endpoint()},
                          {"mode", transportModeName(client->mode())}});
            }
            if (!captureError.isEmpty() && c->bytesRecorded() == 0 && !c->recording()) {
                reason = QStringLiteral("capture");
                break;
            }
            if (interrupted) {
                reason = QStringLiteral("interrupted");
                break;
            }
            if (durationMs > 0 && elapsed.elapsedMs() >= durationMs) {
                reason = QStringLiteral("duration");
                break;
            }
            if (inputEnded || !captureError.isEmpty()) {
                // Let the last results come in: text that has stopped changing and, unless
                // translation is off, its translation; at most a few seconds.
                if (!endSeenAt) endSeenAt = elapsed.elapsedMs();
                const qint64 now = elapsed.elapsedMs();
                const bool quiet =
                    now - lastTextAt > 1500 && (noTranslate || lastTranslationAt >= lastTextAt);
                if ((quiet && now - *endSeenAt > 500) || now - *endSeenAt > 8000) {
                    reason = inputEnded ? QStringLiteral("end of input") : QStringLiteral("capture stopped");
                    break;
                }
            }
            co_await DelayAwaiter{50};
        }
        if (!left && reason != QLatin1String("capture")) {
            emitJson({{"event", "stopping"}, {"reason", reason}});
            auto stop = c->stopRecording();
            co_await stop;
        }
        auto close = c->onClose();
        co_await close;
        if (savedId == 0) {
            printError(captureError.isEmpty() ? QStringLiteral("transcribe: the note was not saved")
                                              : QStringLiteral("transcribe: ") + captureError);
            co_return 1;
        }
        co_return 0;
    };
    const int rc = runBlocking(session());
    std::signal(SIGINT, previous);
    std::signal(SIGTERM, previousTerm);
    QObject::disconnect(answers);
    controller.reset();
    if (rc == 0) printLine(QByteArray::number(savedId));
    return rc;
}

} // namespace lingora::cli
