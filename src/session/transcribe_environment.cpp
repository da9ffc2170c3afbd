/*
 * Binds each outside need of a session to its real implementation. Every field is a lambda that
 * looks up its service when called, so production() itself contacts nothing and builds no client
 * or recorder. Each makeClient() call gives a new streaming client with its own transport and
 * network path.
 */
#include "transcribe_environment.h"

#include "audio_streaming_client.h"
#include "grpc_client.h"
#include "grpc_recognition.h"
#include "real_quic_path.h"
#include "router.h"
#include "settings.h"
#include "translator_engine.h"

namespace lingora {

TranscribeEnvironment TranscribeEnvironment::production() {
    TranscribeEnvironment env;
    env.makeClient = [] {
        return std::make_shared<AudioStreamingClient>(std::make_shared<GrpcRecognitionTransport>(),
                                                      std::make_shared<RealQuicPath>());
    };
    env.makeRecorder = [] { return makeAudioRecorder(); };
    env.heartbeat = [](bool translate) -> QCoro::Task<int> {
        auto call = GrpcClient::instance().timer(translate ? 1 : 0);
        const auto response = co_await call;
        co_return response.code();
    };
    // The parameters are taken by value so that they live in the coroutine frame across the
    // co_await.
    env.translate = [](QString text, QString source, QString target,
                       int end) -> QCoro::Task<std::optional<QString>> {
        // The missing engine name makes autoTranslator read the saved engine for each text, so a
        // newly saved engine applies from the next call.
        auto call = TranslatorEngine::instance().autoTranslator(text, std::nullopt, source, target, end);
        co_return co_await call;
    };
    env.leave = [] { Router::instance().pop(); };
    env.settings = []() -> const AppGlobal& { return Settings::global(); };
    return env;
}

} // namespace lingora
