// "voxilo-test": a deterministic English–Chinese word-table engine, so that every translation path
// can run offline; text it cannot translate comes back marked with the target, "[zh-CN] text".
#pragma once

#include "translation_engine.h"

namespace lingora::server {

class TestTranslationEngine final : public TranslationEngine {
  public:
    QString id() const override { return QStringLiteral("voxilo-test"); }
    QString name() const override { return QStringLiteral("Voxilo Test"); }
    QString description() const override;
    std::vector<LanguagePair> pairs() const override {
        return {{QStringLiteral("en"), QStringLiteral("zh")}, {QStringLiteral("zh"), QStringLiteral("en")}};
    }
    std::optional<QString> translate(const QString& text, const QString& from,
                                     const QString& to) const override;
};

} // namespace lingora::server
