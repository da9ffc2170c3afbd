// Apertium, the rule-based translation engine from Debian: the language pairs installed in its
// modes folder. Starting a pair's programs and loading its dictionaries takes most of a second, so
// each pair used recently keeps one translator running in null-flush mode, which answers a
// sentence in milliseconds.
#pragma once

#include "translation_engine.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace lingora::server {

class ApertiumEngine final : public TranslationEngine {
  public:
    static const QString kModesFolder;
    // One translation may take this long before it counts as failed.
    static constexpr int kTimeoutMs = 15'000;
    // Longer texts are refused: the engine's time grows with the text, and a sentence is short.
    static constexpr qsizetype kMaxChars = 20'000;
    // Pairs with a running translator; the one unused longest gives way to a new pair. Each holds
    // its pair's dictionaries in memory (tens of MB).
    static constexpr int kMaxRunningPairs = 4;

    explicit ApertiumEngine(const QString& modesFolder = kModesFolder);
    ~ApertiumEngine() override;

    QString id() const override { return QStringLiteral("apertium"); }
    QString name() const override { return QStringLiteral("Apertium"); }
    QString description() const override;
    std::vector<LanguagePair> pairs() const override { return pairs_; }
    std::optional<QString> translate(const QString& text, const QString& from,
                                     const QString& to) const override;
    // Starts the pair's translator and has it load its dictionaries.
    void prepare(const QString& from, const QString& to) const override;

    // The programs that translate with a mode file in null-flush mode: its pipeline run by bash.
    static QStringList translatorCommand(const QString& modeFile);
    // Plain text as the pipeline reads it, ended as a sentence so that nothing waits for more; and
    // its output back to plain text. Apertium's own text format does the same in separate programs.
    static QByteArray toStream(const QString& text);
    static QString fromStream(const QByteArray& stream);

    // Pairs with a running translator now (tests).
    int runningPairs() const;

  private:
    struct Running;
    std::shared_ptr<class NullFlushProcess> translatorFor(const QString& mode) const;

    QString modesFolder_;
    std::vector<LanguagePair> pairs_;
    QHash<QString, QString> modes_; // "en>es" → "eng-spa"
    mutable std::mutex runningMutex_;
    mutable std::vector<std::unique_ptr<Running>> running_; // most recently used last
};

} // namespace lingora::server
