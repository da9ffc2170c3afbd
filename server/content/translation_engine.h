// Translation engines behind TranslationService and the web translation path, chosen per request
// by id or display name.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace lingora::server {

// A direction an engine translates, as base language codes ("en" → "es").
struct LanguagePair {
    QString from;
    QString to;
    bool operator==(const LanguagePair&) const = default;
};

class TranslationEngine {
  public:
    virtual ~TranslationEngine() = default;
    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    // Whether EngineList offers it; an engine that serves one feature by name only is not offered.
    virtual bool listed() const { return true; }
    virtual std::vector<LanguagePair> pairs() const = 0;
    // The source language of a text sent without one (a base code), given where it goes.
    virtual QString detect(const QString& text, const QString& to) const;
    // `from` may be empty (detect); both are BCP 47 tags or codes as the client sends them.
    // nullopt when the engine cannot translate between the two languages; throws
    // std::runtime_error when the engine itself fails. May block: call it off gRPC's threads.
    virtual std::optional<QString> translate(const QString& text, const QString& from,
                                             const QString& to) const = 0;
    // Gets ready to translate between two base codes soon (an engine with nothing to start does
    // nothing). Blocks like translate; throws std::runtime_error when the engine fails.
    virtual void prepare(const QString& from, const QString& to) const {
        (void)from;
        (void)to;
    }
};

// What a user reads when an engine cannot translate a pair: the pair, and what the engine can do.
QString missingPairMessage(const TranslationEngine& engine, const QString& from, const QString& to);
// The one line a client shows its user when an engine cannot translate a pair, in the client's
// interface language (an Accept-Language value: Chinese for "zh…", English otherwise).
QString missingPairLine(const TranslationEngine& engine, const QString& from, const QString& to,
                        const QString& interfaceLanguage);
// The same for an engine that failed on a text of a pair it serves.
QString failedTranslationLine(const TranslationEngine& engine, const QString& from, const QString& to,
                              const QString& interfaceLanguage);
// "en-zh": how EngineList reports a pair.
QString pairCode(const LanguagePair& pair);
// "English → Spanish, Spanish → English, …", pairs in both directions joined as "English ↔ Spanish".
QString describePairs(const std::vector<LanguagePair>& pairs);

class TranslationEngines {
  public:
    void add(std::unique_ptr<TranslationEngine> engine) { engines_.push_back(std::move(engine)); }
    // Matches the id or the name, ignoring letter case.
    const TranslationEngine* find(const QString& idOrName) const;
    const std::vector<std::unique_ptr<TranslationEngine>>& all() const { return engines_; }
    // The listed engines, in the order they were added (the default first).
    std::vector<const TranslationEngine*> listed() const;
    // The base codes the listed engines translate into, in no particular order.
    QStringList targets() const;

  private:
    std::vector<std::unique_ptr<TranslationEngine>> engines_;
};

} // namespace lingora::server
