// A device that starts speaking gets the translator of the pair it translated last made ready.
#include "content/apertium_engine.h"
#include "content/translator_warmup.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <mutex>

namespace lingora::server {
namespace {

class RecordingEngine final : public TranslationEngine {
  public:
    QString id() const override { return QStringLiteral("recording"); }
    QString name() const override { return id(); }
    QString description() const override { return id(); }
    std::vector<LanguagePair> pairs() const override { return {}; }
    std::optional<QString> translate(const QString& text, const QString&, const QString&) const override {
        return text;
    }
    void prepare(const QString& from, const QString& to) const override {
        std::lock_guard lock(mutex_);
        prepared_ << from + ">" + to;
    }
    QStringList prepared() const {
        std::lock_guard lock(mutex_);
        return prepared_;
    }

  private:
    mutable std::mutex mutex_;
    mutable QStringList prepared_;
};

TEST(TranslatorWarmupTest, PreparesThePairTheDeviceOrElseAnyDeviceLastTranslatedFromTheSpokenLanguage) {
    RecordingEngine engine;
    QThreadPool pool;
    TranslatorWarmup warmup(pool);
    warmup.translated("phone", engine, "en-US", "es");
    warmup.translated("laptop", engine, "en", "ca");
    warmup.translated("tablet", engine, "", "es"); // detected source: no pair to remember

    struct Case {
        const char* device;
        const char* language;
        QStringList prepared;
    };
    const Case cases[] = {
        {"phone", "en-GB", {"en>es"}}, // its own pair, whatever the region
        {"phone", "", {"en>es"}},      // frames without a language: the device's pair
        {"newcomer", "en", {"en>ca"}}, // never translated: the last pair from English
        {"phone", "fr", {}},           // nobody translated from French
        {"tablet", "es", {}},
    };
    for (const Case& c : cases) {
        const QStringList before = engine.prepared();
        warmup.streamStarted(c.device, c.language);
        pool.waitForDone();
        EXPECT_EQ(engine.prepared().mid(before.size()), c.prepared) << c.device << " " << c.language;
    }
}

TEST(TranslatorWarmupTest, ApertiumPreparesAPairByStartingItsTranslator) {
    const ApertiumEngine engine;
    const auto& pairs = engine.pairs();
    const bool hasPair = std::any_of(pairs.begin(), pairs.end(),
                                     [](const LanguagePair& p) { return p.from == "en" && p.to == "es"; });
    if (!hasPair) GTEST_SKIP() << "Apertium's English → Spanish pair is not installed";
    engine.prepare("fr", "xx"); // no such pair: nothing starts
    EXPECT_EQ(engine.runningPairs(), 0);
    engine.prepare("en", "es");
    EXPECT_EQ(engine.runningPairs(), 1);
    EXPECT_EQ(engine.translate("Good morning.", "en", "es"), QStringLiteral("Buenos días."));
    EXPECT_EQ(engine.runningPairs(), 1) << "the translation used the prepared translator";
}

} // namespace
} // namespace lingora::server
