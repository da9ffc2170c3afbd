// Apertium, the rule-based translation engine from Debian: the language pairs installed in its
// modes folder, one `apertium` process per translation.
#pragma once

#include "translation_engine.h"

#include <QHash>

namespace lingora::server {

class ApertiumEngine final : public TranslationEngine {
  public:
    static const QString kModesFolder;
    // One translation may take this long before it counts as failed.
    static constexpr int kTimeoutMs = 15'000;
    // Longer texts are refused: the engine's time grows with the text, and a sentence is short.
    static constexpr qsizetype kMaxChars = 20'000;

    explicit ApertiumEngine(const QString& modesFolder = kModesFolder);

    QString id() const override { return QStringLiteral("apertium"); }
    QString name() const override { return QStringLiteral("Apertium"); }
    QString description() const override;
    std::vector<LanguagePair> pairs() const override { return pairs_; }
    std::optional<QString> translate(const QString& text, const QString& from,
                                     const QString& to) const override;

  private:
    std::vector<LanguagePair> pairs_;
    QHash<QString, QString> modes_; // "en>es" → "eng-spa"
};

} // namespace lingora::server
