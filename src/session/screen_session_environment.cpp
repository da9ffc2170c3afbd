#include "screen_session_environment.h"

#include "app_error.h"
#include "apple_translation.h"
#include "grpc_client.h"
#include "transcribe_environment.h"
#include "ui_services.h"

namespace lingora {

ScreenSessionEnvironment ScreenSessionEnvironment::production() {
    // The voice line, the heartbeat, the translator, leaving and the settings are the microphone
    // session's.
    const TranscribeEnvironment mic = TranscribeEnvironment::production();
    ScreenSessionEnvironment env;
    env.makeClient = mic.makeClient;
    env.heartbeat = mic.heartbeat;
    env.translate = mic.translate;
    env.leave = mic.leave;
    env.settings = mic.settings;
    env.recognizeImage = [](QByteArray image, QString desc) -> QCoro::Task<QString> {
        auto call = GrpcClient::instance().image2Text(image, desc);
        const auto response = co_await call;
        if (response.code() != 0)
            throw AppError(QStringLiteral("Error: %1 %2")
                               .arg(response.code())
                               .arg(QString::fromStdString(response.message())));
        co_return QString::fromStdString(response.data());
    };
    env.subtitleOpen = [] { return AppleTranslation::instance().isPip(); };
    env.openSubtitles = [] {
        if (!AppleTranslation::instance().isPip()) AppleTranslation::instance().startPip();
    };
    env.clipboardText = [] { return UiServices::clipboard().readText(); };
    return env;
}

} // namespace lingora
