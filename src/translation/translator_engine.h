// The one entry point for translating a text with the engine the user chose.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lingora {

class TranslatorEngine {
  public:
    static TranslatorEngine& instance();

    // Without an engine name the saved engine is read (again for every call). "Google" and "Apple"
    // (any letter case) name the web and the on-device engines; any other name the own service.
    // Throws AppError when no engine is saved or named.
    QCoro::Task<std::optional<QString>> autoTranslator(QString text,
                                                       std::optional<QString> engineName = std::nullopt,
                                                       std::optional<QString> source = std::nullopt,
                                                       QString target = QStringLiteral("zh-cn"), int end = 0);

    // The web translation service: the target's language part in lower case ("zh-cn" kept whole),
    // the source detected by the service. Nothing when it returns no text; throws AppError when it
    // cannot be reached or refuses the request.
    QCoro::Task<std::optional<QString>> googleTranslator(QString text, QString target);

    // On-device translation over the "com.qemtra.voxilo.translation" channel. A platform error
    // (also: nothing handles the channel here) is logged and gives the empty text.
    QCoro::Task<std::optional<QString>> appleTranslator(QString text, QString source, QString target);

    // The own translation service, in a single attempt; code 2001 shows the server's message and
    // still gives the answer's text; any other code but success throws AppError.
    QCoro::Task<std::optional<QString>> thirdPartyTranslator(QString text, QString engineName,
                                                             std::optional<QString> source, QString target,
                                                             int end);
};

} // namespace lingora

namespace lingora {

// The language code the web service is asked for: lower case, and only the part before the first
// "-" unless the code is "zh-cn" ("en-US" → "en", "zh-TW" → "zh", "zh-cn" stays).
QString webTargetCode(const QString& target);

// The endpoint of the web translation service (LINGORA_WEB_TRANSLATE_URL).
QString webTranslateUrl();

// The translated text of a web translation answer ([[["text","source",...],...],...]); throws
// AppError for anything else.
QString parseWebTranslation(const QByteArray& body);

} // namespace lingora
