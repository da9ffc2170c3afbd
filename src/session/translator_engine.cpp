/*
 * Settles which engine a text goes to and fetches the translation from the server. autoTranslator
 * resolves the name and turns away the engines it can't serve before any request is made;
 * thirdPartyTranslator then makes the call. Both are coroutines, so an AppError thrown inside
 * reaches the caller when the task is awaited.
 */
#include "translator_engine.h"
#include "result_codes.h"
#include "service_slot.h"

#include "app_error.h"
#include "grpc_client.h"
#include "logging.h"
#include "notices.h"
#include "runtime.h"
#include "storage.h"

namespace lingora {

TranslatorEngine& TranslatorEngine::instance() {
    static ServiceSlot<TranslatorEngine> slot([] { return std::make_unique<TranslatorEngine>(); });
    return slot.get();
}

QCoro::Task<std::optional<QString>> TranslatorEngine::autoTranslator(QString text,
                                                                     std::optional<QString> engineName,
                                                                     std::optional<QString> source,
                                                                     QString target, int end) {
    QString name;
    if (engineName) {
        name = *engineName;
    } else {
        const auto saved = Runtime::storage().getTranslateEngine();
        if (!saved) throw AppError(QStringLiteral("Error: no translation engine chosen"));
        name = QString::fromStdString(saved->name());
    }
    // Lower case is used only for the comparison; the server and the error text get the name as it
    // was given.
    const QString key = name.toLower();
    if (key == QLatin1String("google") || key == QLatin1String("apple")) {
        // The web and on-device engines arrive with the live translation pipeline.
        throw AppError(QStringLiteral("Error: the %1 engine is not available in this version").arg(name));
    }
    auto call = thirdPartyTranslator(text, name, source, target, end);
    co_return co_await call;
}

QCoro::Task<std::optional<QString>> TranslatorEngine::thirdPartyTranslator(QString text, QString engineName,
                                                                           std::optional<QString> source,
                                                                           QString target, int end) {
    // A missing source is sent as an empty string, and an empty target becomes "zh-cn", so a
    // caller passing a blank code gets Chinese.
    auto call = GrpcClient::instance().otherTranslation(text, engineName, end, source.value_or(QString()),
                                                        target.isEmpty() ? QStringLiteral("zh-cn") : target);
    const auto response = co_await call;
    if (response.code() == result_code::notTranslated)
        Runtime::notices().showToast(QString::fromStdString(response.message()));
    // The optional returned here holds a value even when the text is empty or the toast was shown,
    // so callers must test for blank text as well as for nothing.
    co_return QString::fromStdString(response.text());
}

} // namespace lingora
