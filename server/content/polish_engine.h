// "AiSuper", the engine the transcript's polish feature asks for by name: a fresh translation of a
// section's original by the server's default engine. Not offered in the engine list.
#pragma once

#include "translation_engine.h"

namespace lingora::server {

class PolishEngine final : public TranslationEngine {
  public:
    explicit PolishEngine(const TranslationEngine& base) : base_(base) {}

    QString id() const override { return QStringLiteral("AiSuper"); }
    QString name() const override { return QStringLiteral("AiSuper"); }
    QString description() const override {
        return QStringLiteral("Polish: a new translation of the section by %1").arg(base_.name());
    }
    bool listed() const override { return false; }
    std::vector<LanguagePair> pairs() const override { return base_.pairs(); }
    QString detect(const QString& text, const QString& to) const override { return base_.detect(text, to); }
    std::optional<QString> translate(const QString& text, const QString& from,
                                     const QString& to) const override {
        return base_.translate(text.simplified(), from, to);
    }

  private:
    const TranslationEngine& base_;
};

} // namespace lingora::server
