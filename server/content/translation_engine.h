// Translation engines behind TranslationService, chosen per request by id or display name.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lingora::server {

class TranslationEngine {
  public:
    virtual ~TranslationEngine() = default;
    virtual QString id() const = 0;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    // `from` may be empty (detect); both are BCP 47 tags or codes as the client sends them.
    // nullopt when the engine cannot translate between the two languages.
    virtual std::optional<QString> translate(const QString& text, const QString& from,
                                             const QString& to) const = 0;
};

class TranslationEngines {
  public:
    void add(std::unique_ptr<TranslationEngine> engine) { engines_.push_back(std::move(engine)); }
    // Matches the id or the name, ignoring letter case.
    const TranslationEngine* find(const QString& idOrName) const;
    const std::vector<std::unique_ptr<TranslationEngine>>& all() const { return engines_; }

  private:
    std::vector<std::unique_ptr<TranslationEngine>> engines_;
};

} // namespace lingora::server
