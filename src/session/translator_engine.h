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
    // Throws AppError when no engine is saved or named, or when the engine cannot be used here.
    QCoro::Task<std::optional<QString>> autoTranslator(QString text,
                                                       std::optional<QString> engineName = std::nullopt,
                                                       std::optional<QString> source = std::nullopt,
                                                       QString target = QStringLiteral("zh-cn"), int end = 0);

    // The own translation service, in a single attempt; code 2001 shows the server's message.
    QCoro::Task<std::optional<QString>> thirdPartyTranslator(QString text, QString engineName,
                                                             std::optional<QString> source, QString target,
                                                             int end);
};

} // namespace lingora
