// The translator engines against a real voxilo-server on loopback: the own service over gRPC and the
// web translation path over HTTP.
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include "app_error.h"
#include "app_global.h"
#include "grpc_client.h"
#include "settings.h"
#include "storage.h"
#include "translator_engine.h"

using namespace lingora;
using lingora::test::awaitReal;
using lingora::test::VoxiloServerFixture;

namespace {

class TranslatorEngineTest : public lingora::test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        Runtime::reset();
        Runtime::setClock(std::make_unique<RealClock>());
        auto n = std::make_unique<lingora::test::RecordingNotices>();
        notices = n.get();
        Runtime::setNotices(std::move(n));
        Runtime::setSecureStore(std::make_unique<lingora::test::FakeSecureStore>());
        AppGlobal& g = Settings::global();
        g.storedAccountRead(Settings::storage().getLocalID(), std::nullopt, std::nullopt);
        g.appVersionRead(QStringLiteral("0.1.0:1"));
        g.platformDescribed(QStringLiteral("linux:test"), QStringLiteral("未知"));
        g.storedDeviceIdRead(QStringLiteral(""));
        auto& client = GrpcClient::instance();
        ASSERT_TRUE(lingora::test::waitUntil([&] { return client.initialChannelDone(); }));
    }
    void TearDown() override {
        Runtime::reset();
        server.stop();
        RuntimeTest::TearDown();
    }
    static auto translate(QString text, QString engine, QString source, QString target) {
        return awaitReal(TranslatorEngine::instance().autoTranslator(
            std::move(text), std::move(engine), source.isEmpty() ? std::nullopt : std::optional(source),
            std::move(target)));
    }
    VoxiloServerFixture server;
};

} // namespace

TEST_F(TranslatorEngineTest, OwnServiceRefusalsFailAndAnUntranslatablePairStillGivesItsText) {
    auto good = translate("hello", "voxilo-test", "en-US", "zh-CN");
    ASSERT_TRUE(good->done);
    ASSERT_FALSE(good->error) << good->errorText().toStdString();
    EXPECT_EQ(good->value->value_or(""), "你好");

    // The service answers code 1 with no text: that is a failure, never an empty translation that
    // would overwrite the section's good one.
    struct Refusal {
        const char* text;
        const char* engine;
    };
    for (const Refusal& r : {Refusal{"hello", "no-such-engine"}, Refusal{"   ", "voxilo-test"}}) {
        auto out = translate(r.text, r.engine, "en-US", "zh-CN");
        ASSERT_TRUE(out->done) << r.engine;
        ASSERT_TRUE(out->error) << r.engine << " gave " << out->value->value_or("(nothing)").toStdString();
        EXPECT_TRUE(out->errorText().startsWith("Error: the translation service answered 1, "))
            << out->errorText().toStdString();
    }
    EXPECT_TRUE(notices->entries.empty());

    // Code 2001: the reason is shown and the text the service returned is still the answer.
    auto untranslated = translate("hello", "apertium", "en-US", "zh-CN");
    ASSERT_TRUE(untranslated->done);
    ASSERT_FALSE(untranslated->error) << untranslated->errorText().toStdString();
    EXPECT_EQ(untranslated->value->value_or(""), "hello");
    ASSERT_EQ(notices->entries.size(), 1u);
}

// The web engine: a form-encoded POST to the server's /translate_a/single and its nested-array
// answer. The server answers with its first engine (the English–Chinese word table here).
TEST_F(TranslatorEngineTest, WebEngineRequestAndAnswerInAnyLetterCaseOfItsName) {
    for (const char* name : {"Google", "google", "GOOGLE", "gOOgLe"}) {
        auto out = translate("Hello", name, "", "ZH-CN");
        ASSERT_TRUE(out->done) << name;
        ASSERT_FALSE(out->error) << name << ": " << out->errorText().toStdString();
        EXPECT_EQ(out->value->value_or(""), "你好") << name;
    }
    // The target's language part alone ("en-US" → "en"); characters a form gives meaning to and a
    // text in Chinese arrive as they were sent.
    auto english = translate("你好", "Google", "", "en-US");
    ASSERT_FALSE(english->error) << english->errorText().toStdString();
    EXPECT_EQ(english->value->value_or(""), "Hello");
    auto marks = translate("good morning & thanks + 1=1 100%", "google", "", "zh-CN");
    ASSERT_FALSE(marks->error) << marks->errorText().toStdString();
    const QString text = marks->value->value_or("");
    for (const char* kept : {"早上", "谢谢", "&", "+", "=", "100", "%"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(kept))) << kept << " in " << text.toStdString();

    // A refused request is an error, not an empty translation.
    auto empty = translate(" ", "Google", "", "zh-CN");
    ASSERT_TRUE(empty->done);
    EXPECT_TRUE(empty->error);
    EXPECT_TRUE(empty->errorText().startsWith("Error: web translation answered 400"))
        << empty->errorText().toStdString();
}
