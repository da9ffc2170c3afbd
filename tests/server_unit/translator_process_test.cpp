// The translator kept running between requests: answers stay in step with requests, a NUL inside a
// text cannot shift them, and a translator that has died is started again.
#include "content/apertium_engine.h"
#include "content/null_flush_process.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace lingora::server {
namespace {

// GNU sed in null-data mode answers each NUL-ended request at once, as Apertium's programs do.
NullFlushProcess fakeTranslator() {
    return NullFlushProcess({"sed", "-u", "-z", "s/a/o/g"});
}

TEST(NullFlushProcessTest, AnswersEachRequestInStepAndANulCannotShiftThem) {
    auto translator = fakeTranslator();
    EXPECT_EQ(translator.pid(), -1) << "nothing runs before the first request";
    struct Case {
        QByteArray request;
        QByteArray answer;
    };
    const Case cases[] = {
        {"banana", "bonono"},
        {QByteArray("a\0b\0a", 5), "o b o"}, // one request, one answer: NULs go out as spaces
        {"", ""},
        {"and again", "ond ogoin"},
        {QByteArray(200'000, 'a'), QByteArray(200'000, 'o')}, // more than a socket buffer holds
    };
    for (const Case& c : cases)
        EXPECT_EQ(translator.request(c.request, 5000), c.answer) << c.request.left(20).toStdString();
    EXPECT_EQ(translator.starts(), 1) << "one process for all requests";
}

TEST(NullFlushProcessTest, ATranslatorThatDiedIsStartedAgainAndOneThatCannotRunFails) {
    auto translator = fakeTranslator();
    ASSERT_EQ(translator.request("cat", 5000), "cot");
    const pid_t first = translator.pid();
    ASSERT_GT(first, 0);
    ::kill(-first, SIGKILL);
    EXPECT_EQ(translator.request("hat", 5000), "hot") << "the request goes to a fresh process";
    EXPECT_EQ(translator.starts(), 2);
    EXPECT_NE(translator.pid(), first);

    // Ends on every request: the fresh start also ends, and the request fails with the reason.
    NullFlushProcess dies({"true"});
    try {
        dies.request("text", 5000);
        ADD_FAILURE() << "a translator that ends gave an answer";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("ended without answering")) << e.what();
    }
    NullFlushProcess missing({"/nonexistent/translator"});
    EXPECT_THROW(missing.request("text", 5000), std::runtime_error);
}

TEST(ApertiumTranslatorTest, StaysRunningAcrossRequestsAndRestartsAfterItDies) {
    const QString mode = QDir(ApertiumEngine::kModesFolder).filePath("eng-spa.mode");
    if (!QFile::exists(mode)) GTEST_SKIP() << "Apertium's English → Spanish pair is not installed";
    NullFlushProcess translator(ApertiumEngine::translatorCommand(mode));
    const auto translate = [&](const QString& text) {
        return ApertiumEngine::fromStream(translator.request(ApertiumEngine::toStream(text), 15'000))
            .trimmed();
    };
    EXPECT_EQ(translate("Good morning."), "Buenos días.");
    // No sentence end: the answer comes all the same, and the next one is its own.
    EXPECT_EQ(translate("Thank you very much"), "Muchas gracias");
    EXPECT_EQ(translate("Good morning"), "Buenos días");
    // The stream format's own characters and line breaks come back as written.
    const QString marks = translate("Xyzzy [1] ^2$ a\\b {3} <4> @5 / 6");
    EXPECT_TRUE(marks.startsWith("Xyzzy [1] ^2$ ")) << marks.toStdString();
    EXPECT_TRUE(marks.endsWith("\\b {3} <4> @5 / 6")) << marks.toStdString();
    EXPECT_EQ(translate("Good morning.\nThank you."), "Buenos días.\nGracias.");
    EXPECT_EQ(translate(QString::fromUtf8("Good\0morning.", 13)), "Buenos días.");
    EXPECT_EQ(translator.starts(), 1);

    ::kill(-translator.pid(), SIGKILL);
    EXPECT_EQ(translate("Good morning."), "Buenos días.");
    EXPECT_EQ(translator.starts(), 2);
}

TEST(ApertiumTranslatorTest, EngineKeepsABoundedNumberOfPairsRunning) {
    const ApertiumEngine engine;
    if (engine.pairs().size() < 2) GTEST_SKIP() << "fewer than two Apertium pairs installed";
    int used = 0;
    for (const LanguagePair& pair : engine.pairs()) {
        const auto translated = engine.translate(QStringLiteral("Hello."), pair.from, pair.to);
        EXPECT_TRUE(translated) << pair.from.toStdString() << ">" << pair.to.toStdString();
        ++used;
        EXPECT_EQ(engine.runningPairs(), std::min(used, ApertiumEngine::kMaxRunningPairs));
    }
}

} // namespace
} // namespace lingora::server
