// When the real-time translator flushes, what it delivers, and how a text reaches an engine.
#include "test_support.h"

#include "completion.h"
#include "method_channel.h"
#include "real_time_translator.h"
#include "translator_engine.h"

#include <deque>

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

// Runs RealTimeTranslator on the test clock with its surroundings replaced by lambdas, then checks
// TranslatorEngine and its helpers. A text given to addText may cause a flush; the flush reason is
// recorded and a Request is queued, whose coroutine stays suspended until the test completes its
// answer. The result then reaches the delivery callback and lands in delivered. Because each test
// chooses when and in which order to answer, late and overtaking results can be produced exactly.
// A completed answer needs the clock to run before its delivery can be checked.
struct Request {
    QString text;
    qint64 atMs;
    int end;
    Completion<QString> answer;
};

class TranslatorTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        translator = std::make_unique<RealTimeTranslator>(
            [this](QString text, qint64 at, int end) -> QCoro::Task<QString> {
                // The request is stored before the coroutine suspends, so a test can inspect it as
                // soon as addText has flushed.
                requests.push_back({text, at, end, Completion<QString>()});
                auto wait = requests.back().answer.wait();
                co_return co_await wait;
            },
            [this](int segment, const QString& text, int end) {
                delivered.push_back({segment, text, end});
            },
            [this] { return timing; });
        translator->setFlushObserver([this](int, const QString& reason) { reasons << reason; });
    }
    void TearDown() override {
        // The translator goes first, while the runtime that SetUp created before it still exists.
        translator.reset();
        RuntimeTest::TearDown();
    }
    struct Delivery {
        int segment;
        QString text;
        int end;
    };
    RealTimeTranslator::Timing timing{.pauseThresholdMs = 700, .maxBufferSeconds = 5};
    std::unique_ptr<RealTimeTranslator> translator;
    // push_back on a deque leaves references to earlier entries valid, so new requests can arrive
    // while older ones are still awaited.
    std::deque<Request> requests;
    std::vector<Delivery> delivered;
    QStringList reasons;
};

} // namespace

TEST_F(TranslatorTest, SentenceEndsFlushAtOnce) {
    struct Case {
        const char* text;
        const char* reason; // nullptr: no flush
    };
    // The reason names the last character of the text. One hyphen is no sentence end but two are,
    // and "trailing. " does not flush because its last character is a space.
    const Case cases[] = {
        {"你好。", "Sentence 。"}, {"Really?", "Sentence ?"}, {"Wait...", "Sentence ."},
        {"然后——", "Sentence —"},  {"note:", "Sentence :"},   {"!", "Sentence !"},
        {"well-", nullptr},        {"no mark here", nullptr}, {"list；", "Sentence ；"},
        {"so --", "Sentence -"},   {"trailing. ", nullptr},   {"end…", "Sentence …"},
    };
    // Each case gets its own segment, so no text is compared with the one before it. The clock
    // stands still throughout, which rules out a pause flush.
    int segment = 0;
    for (const auto& c : cases) {
        reasons.clear();
        translator->addText(segment++, QString::fromUtf8(c.text), 0);
        if (c.reason)
            EXPECT_EQ(reasons, QStringList{QString::fromUtf8(c.reason)}) << c.text;
        else
            EXPECT_TRUE(reasons.isEmpty()) << c.text;
    }
}

TEST_F(TranslatorTest, PauseFlushesOnceAndNewTextRestartsTheWait) {
    translator->addText(0, "hello", 0);
    clock->advance(600);
    translator->addText(0, "hello there", 0); // restarts the 700 ms wait
    clock->advance(699);
    EXPECT_TRUE(reasons.isEmpty());
    // This is 1300 ms after the start, 700 ms after the second text. Without the restart the flush
    // would have come at 700 ms.
    clock->advance(1);
    EXPECT_EQ(reasons, QStringList{"Pause"});
    clock->advance(5000);
    EXPECT_EQ(reasons.size(), 1); // nothing pending any more
    ASSERT_EQ(requests.size(), 1u);
    // A flush sends the segment's latest text as a whole, and the earlier "hello" never became a
    // request.
    EXPECT_EQ(requests[0].text, "hello there");

    // A changed threshold applies at once.
    timing.pauseThresholdMs = 1500;
    translator->addText(1, "another one", 0);
    clock->advance(1499);
    EXPECT_EQ(reasons.size(), 1);
    clock->advance(1);
    EXPECT_EQ(reasons.size(), 2);
}

TEST_F(TranslatorTest, WhitespaceOnlyChangesAreIgnoredUntilTheFinal) {
    translator->addText(0, "hello world", 0);
    clock->advance(500);
    translator->addText(0, "hello  world ", 0); // neither restarts the pause timer nor flushes
    // 700 ms have now passed since the first text. Had the spaces restarted the timer, the pause
    // would not be due until 1200 ms.
    clock->advance(200);
    EXPECT_EQ(reasons, QStringList{"Pause"});
    // The words are the same and were already flushed by the pause, yet the final still goes out,
    // because the receiver has to learn that the segment ended.
    translator->addText(0, "hello world", 1);
    EXPECT_EQ(reasons, (QStringList{"Pause", "End"}));
    EXPECT_EQ(requests.back().end, 1);
}

TEST_F(TranslatorTest, TimeoutKeepsFiringOnceTheBufferIsOld) {
    QString text = "w";
    for (int i = 0; i < 12; ++i) { // a change every 400 ms: never a pause, never a sentence end
        translator->addText(0, text, 0);
        text += " w";
        clock->advance(400);
    }
    // Changes at 0, 400, ..., 4400 ms; the first at or after 5000 ms does not exist yet.
    EXPECT_TRUE(reasons.isEmpty());
    // The buffer is 4800 ms old, still below the limit of 5 s.
    translator->addText(0, text, 0); // at 4800 ms
    EXPECT_TRUE(reasons.isEmpty());
    clock->advance(400);
    // The age is tested when text arrives: the limit passed at 5000 ms, but the first flush is the
    // one for this text, at 5200 ms.
    translator->addText(0, text + " a", 0); // 5200 ms
    clock->advance(100);
    // A time-out flush does not reset the buffer's age, so the next change flushes again after
    // only 100 ms. A final does reset it.
    translator->addText(0, text + " a b", 0); // 5300 ms: bufferStart was kept
    ASSERT_EQ(reasons.size(), 2);
    EXPECT_TRUE(reasons[0].startsWith("Timeout 5200"));
    EXPECT_TRUE(reasons[1].startsWith("Timeout 5300"));
}

TEST_F(TranslatorTest, AnOlderResultNeverOverwritesANewerOne) {
    translator->addText(0, "One.", 0);
    clock->advance(5);
    translator->addText(0, "One. Two.", 0);
    ASSERT_EQ(requests.size(), 2u);
    requests[1].answer.complete("Uno. Dos.");
    clock->runPending();
    // The answer to the first request comes after the longer text has been delivered and is
    // dropped.
    requests[0].answer.complete("Uno.");
    clock->runPending();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].text, "Uno. Dos.");
}

TEST_F(TranslatorTest, NewerRequestWinsInTheSameMillisecondAndAfterTheClockIsSetBack) {
    // A partial ending in "." and its final in one turn: both requests carry the same time.
    translator->addText(0, "One.", 0);
    // The text has no closing mark, so it is the end flag that makes it flush.
    translator->addText(0, "One. Two", 1);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].atMs, requests[1].atMs);
    requests[0].answer.complete("Uno.");
    clock->runPending();
    requests[1].answer.complete("Uno. Dos");
    clock->runPending();
    // Equal times must not count as outdated: a rule that accepted only a later atMs would drop
    // the final here.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].text, "Uno. Dos");
    EXPECT_EQ(delivered[1].end, 1);

    // The wall clock goes back an hour between two requests of one segment.
    translator->addText(1, "Three.", 0);
    // Request times come from the wall clock, so the fourth request carries an earlier time than
    // the third. Its result must still be delivered, which means that order cannot be derived from
    // atMs.
    clock->setWallClockMs(clock->nowMs() - 3'600'000);
    translator->addText(1, "Three. Four.", 0);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_LT(requests[3].atMs, requests[2].atMs);
    requests[2].answer.complete("Tres.");
    clock->runPending();
    requests[3].answer.complete("Tres. Cuatro.");
    clock->runPending();
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[3].text, "Tres. Cuatro.");
}

TEST_F(TranslatorTest, FinalFlushStartsTheSegmentOverAndDisposeSilencesLateResults) {
    translator->addText(3, "first part", 1);
    EXPECT_EQ(reasons, QStringList{"End"});
    clock->advance(6000);
    translator->addText(3, "second", 0); // a new buffer start: no time-out although 6 s passed
    EXPECT_EQ(reasons.size(), 1);
    // The answer belongs to the part that has already ended. It is still delivered with end 1,
    // although the segment has since received new text.
    requests[0].answer.complete("primera parte");
    clock->runPending();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].segment, 3);
    EXPECT_EQ(delivered[0].end, 1);

    // The full stop flushes at once, so a request is open when dispose is called.
    translator->addText(3, "second.", 0);
    translator->dispose();
    requests.back().answer.complete("segunda.");
    clock->advance(2000);
    EXPECT_EQ(delivered.size(), 1u); // nothing after dispose, and no pause flush either
}

TEST_F(TranslatorTest, AFailedTranslationDeliversNothing) {
    // Replaces the translator from SetUp. The new one has no flush observer, so reasons stays
    // empty in this test.
    translator = std::make_unique<RealTimeTranslator>(
        [](QString, qint64, int) -> QCoro::Task<QString> {
            throw AppError("engine down");
            // Never reached, but the co_return makes the lambda a coroutine. The exception is
            // therefore stored in the task instead of leaving the call itself.
            co_return QString();
        },
        [this](int segment, const QString& text, int end) {
            delivered.push_back({segment, text, end});
        },
        [this] { return timing; });
    translator->addText(0, "Hello.", 0);
    clock->advance(10);
    EXPECT_TRUE(delivered.empty());
}

class EngineTest : public RuntimeTest {};

TEST_F(EngineTest, WebTargetCodesAndAnswers) {
    // Codes are lowercased and lose their region, except that zh-cn keeps it.
    const std::pair<const char*, const char*> codes[] = {
        {"en-US", "en"}, {"zh-TW", "zh"}, {"ZH-CN", "zh-cn"}, {"ja", "ja"}, {"es-419", "es"}};
    for (const auto& [in, out] : codes)
        EXPECT_EQ(webTargetCode(in), out) << in;

    // The first element of the outer array lists the sentences, and the first item of each is the
    // translation. They are joined as they stand, so the space after "Hola." comes from the data.
    EXPECT_EQ(
        parseWebTranslation(R"([[["Hola. ","Hello. ",null,null,1],["Adiós","Bye",null,null,1]],null,"en"])"),
        "Hola. Adiós");
    for (const char* bad : {"", "{}", "[1]", "not json"})
        EXPECT_THROW(parseWebTranslation(bad), AppError) << bad;
}

TEST_F(EngineTest, OnDeviceEngineWithoutAHandlerGivesEmptyTextAndWithOneItsResult) {
    // Any letter case of "apple" selects the on-device channel.
    auto none =
        run(TranslatorEngine::instance().autoTranslator("Hello", QString("APPLE"), QString("en-us"), "es"));
    ASSERT_TRUE(none->done);
    ASSERT_FALSE(none->error) << none->errorText().toStdString();
    // The fallback "?" would show up if the result were missing, so this tells an empty text from
    // no text.
    EXPECT_EQ(none->value->value_or("?"), "");

    QVariant seen;
    MethodChannel::setHandler("com.qemtra.voxilo.translation",
                              [&](QString method, QVariant args) -> QCoro::Task<QVariant> {
                                  seen = args;
                                  EXPECT_EQ(method, "translateText");
                                  co_return QVariant(QStringLiteral("Hola"));
                              });
    auto hola =
        run(TranslatorEngine::instance().autoTranslator("Hello", QString("Apple"), QString("en-us"), "es"));
    ASSERT_TRUE(hola->value);
    EXPECT_EQ(hola->value->value_or(""), "Hola");
    const auto map = seen.toMap();
    EXPECT_EQ(map.value("text"), "Hello");
    EXPECT_EQ(map.value("targetLanguage"), "es");
    EXPECT_EQ(map.value("sourceLanguage"), "en-us");

    // Only platform errors are swallowed.
    MethodChannel::setHandler("com.qemtra.voxilo.translation",
                              [](QString, QVariant) -> QCoro::Task<QVariant> {
                                  // An AppError from the handler reaches the caller, unlike the
                                  // absent handler above, which ended in empty text.
                                  throw AppError("broken");
                                  co_return QVariant();
                              });
    auto broken = run(TranslatorEngine::instance().autoTranslator("Hello", QString("apple")));
    EXPECT_TRUE(broken->error);
}
