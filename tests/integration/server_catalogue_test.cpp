// The catalogue services: liveness, recognition lines, language lists, translation, OCR.
#include "server_test_client.h"

#include "hello.grpc.pb.h"
#include "language.grpc.pb.h"
#include "ocr.grpc.pb.h"
#include "stt.grpc.pb.h"
#include "translation.grpc.pb.h"

#include <algorithm>

namespace lingora::test {
namespace {

using ServerCatalogueTest = ServerTest;

TEST_F(ServerCatalogueTest, HelloGreetsByName) {
    hello::HelloRequest request;
    request.set_name("ping");
    hello::HelloResponse response;
    const auto status =
        hello::HelloService::NewStub(channel)->SayHello(callContext().get(), request, &response);
    ASSERT_TRUE(status.ok()) << status.error_message();
    EXPECT_EQ(response.message(), "Hello ping");
}

// Joining with commas and comparing with the configured string checks the endpoints, their number
// and their order in one step. The size is asserted first because list(0) is read at the end.
TEST_F(ServerCatalogueTest, SttListNamesFiveLoopbackLinesOnTheLinePort) {
    stt::SttResponse response;
    ASSERT_TRUE(stt::SttService::NewStub(channel)->SttList(callContext().get(), {}, &response).ok());
    EXPECT_EQ(response.code(), 0);
    ASSERT_EQ(response.list_size(), 5);
    QStringList endpoints;
    for (const auto& line : response.list())
        endpoints << QString::fromStdString(line.endpoint());
    EXPECT_EQ(endpoints.join(','), server.env("LINGORA_RECOGNITION_LINES"));
    EXPECT_EQ(response.list(0).name(), "Line 1");
}

// The test server hears any language (script recogniser) and translates with the word table and
// Apertium: every language to speak, and as targets the defaults first, then what the engines reach.
TEST_F(ServerCatalogueTest, LanguageListsOfferWhatTheEnginesCanDo) {
    auto stub = language::LanguageService::NewStub(channel);
    // The request's translate value doubles as the index: lists[0] holds the languages to speak
    // and lists[1] the translation targets.
    std::vector<std::string> lists[2];
    for (int translate : {0, 1}) {
        language::LanguageRequest request;
        request.set_translate(translate);
        language::LanguageList list;
        ASSERT_TRUE(stub->list(callContext().get(), request, &list).ok());
        for (const auto& l : list.languages()) {
            lists[translate].push_back(l.bcp47());
            // One empty field among the three is enough to fail, and the tag printed with the
            // failure tells which language it was.
            EXPECT_FALSE(l.cnname().empty() || l.enname().empty() || l.transcribeexample().empty())
                << l.bcp47();
            // Chinese shows that the codes are separate fields: the recogniser's code differs from
            // the tag while the translation code equals it. The block runs for both lists, since
            // the checks after the loop require zh-CN in each.
            if (l.bcp47() == "zh-CN") {
                EXPECT_EQ(l.transcribecode(), "cmn-Hans-CN");
                EXPECT_EQ(l.translatecode(), "zh-CN");
                EXPECT_EQ(l.transcribeexample(), "你好，今天怎么样？");
            }
        }
    }
    const auto has = [](const std::vector<std::string>& list, const char* tag) {
        return std::find(list.begin(), list.end(), tag) != list.end();
    };
    for (const char* tag : {"en-US", "zh-CN", "ja-JP", "es-ES", "fr-FR", "de-DE"})
        EXPECT_TRUE(has(lists[0], tag)) << tag << " missing from the spoken languages";
    // Stops the test before the two index reads below if the list is too short.
    ASSERT_GE(lists[1].size(), 2u);
    EXPECT_EQ(lists[1][0], "zh-CN");
    EXPECT_EQ(lists[1][1], "en-US");
    for (const char* tag : {"es-ES", "ca-ES", "gl-ES", "eo"})
        EXPECT_TRUE(has(lists[1], tag)) << tag << " missing from the targets";
    // These three are required among the spoken languages above, so their absence here shows that
    // the targets are worked out separately from what can be heard.
    for (const char* tag : {"ja-JP", "fr-FR", "de-DE"})
        EXPECT_FALSE(has(lists[1], tag)) << tag << ": no engine here translates into it";

    language::LanguageRequest bad;
    // The value is neither 0 nor 1 and is refused with a gRPC status, whereas a translation that
    // cannot be done answers with status OK and a non-zero code in the body.
    bad.set_translate(7);
    language::LanguageList list;
    EXPECT_EQ(stub->list(callContext().get(), bad, &list).error_code(), grpc::StatusCode::INVALID_ARGUMENT);
}

// Order matters as well as content: the test engine comes first and Apertium second. The size is
// asserted before engines(1) is read.
TEST_F(ServerCatalogueTest, EngineListOffersTheConfiguredEnginesInOrder) {
    translation::EngineListResponse response;
    ASSERT_TRUE(translation::TranslationService::NewStub(channel)
                    ->EngineList(callContext().get(), {}, &response)
                    .ok());
    EXPECT_EQ(response.code(), 0);
    ASSERT_EQ(response.engines_size(), 2) << "the polish engine is asked for by name, not offered";
    EXPECT_EQ(response.engines(0).id(), "voxilo-test");
    EXPECT_EQ(response.engines(1).id(), "apertium");
    EXPECT_NE(response.engines(1).desc().find("English ↔ Spanish"), std::string::npos)
        << response.engines(1).desc();
}

// An engine is found by its id or by its display name, and language tags match without regard to
// case or region, so "en" to "zh-cn" still uses the word table. Text the table does not know comes
// back behind the target tag, as "quantum flux" becomes "[zh-CN] quantum flux". From "en-US" to
// "en" is the same language, so the text returns unchanged.
TEST_F(ServerCatalogueTest, TranslateThroughTheTestEngine) {
    struct Case {
        const char* engine;
        const char* text;
        const char* from;
        const char* to;
        int code;
        const char* expected; // text, or a part of the message when code != 0
    };
    // The first case leaves the source language empty and still gets a translation, so the field
    // is optional for this engine. The last two are the refusals: an unknown engine, and a text of
    // nothing but spaces, which counts as empty.
    const Case cases[] = {
        {"voxilo-test", "Hello, how are you today?", "", "zh-CN", 0, "你好，今天怎么样？"},
        {"Voxilo Test", "你好，今天怎么样？", "zh-CN", "en-US", 0, "Hello, how are you today?"},
        {"voxilo-test", "hello world", "en", "zh-cn", 0, "你好世界"},
        {"voxilo-test", "quantum flux", "en", "zh-CN", 0, "[zh-CN] quantum flux"},
        {"voxilo-test", "Bonjour", "fr", "de-DE", 0, "[de-DE] Bonjour"},
        {"voxilo-test", "same words", "en-US", "en", 0, "same words"},
        {"no-such-engine", "hello", "en", "zh-CN", 1, "unknown translation engine"},
        {"voxilo-test", "   ", "en", "zh-CN", 1, "sourceText is empty"},
    };
    auto stub = translation::TranslationService::NewStub(channel);
    for (const Case& c : cases) {
        translation::TranslationRequest request;
        request.set_engine(c.engine);
        request.set_sourcetext(c.text);
        request.set_fromlang(c.from);
        request.set_tolang(c.to);
        translation::TranslationResponse response;
        // The call itself must succeed even for the refused cases, as their reason travels in the
        // response. ASSERT keeps the checks below from reading a response that was never filled.
        ASSERT_TRUE(stub->To(callContext().get(), request, &response).ok()) << c.text;
        EXPECT_EQ(response.code(), c.code) << c.text;
        // A translation must match in full, but of a refusal only a part of the message is
        // compared, so its wording may carry more detail.
        if (c.code == 0)
            EXPECT_EQ(response.text(), c.expected) << c.text;
        else
            EXPECT_NE(response.message().find(c.expected), std::string::npos) << response.message();
    }
}

// Reading real text is the engine's own test; here the call's answers for what is no image.
TEST_F(ServerCatalogueTest, OcrRefusesWhatIsNoImage) {
    auto stub = ocr::OcrService::NewStub(channel);
    // The first input is the first four bytes of the PNG signature with no image after them, so it
    // looks like a PNG but cannot be decoded. The second is empty and gets a message of its own,
    // which shows that emptiness is checked separately from decoding.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("\x89PNG", 4), "the image cannot be read; send a PNG, JPEG, BMP or TIFF image"},
        {std::string(), "imageBuffer is empty"},
    };
    for (const auto& [image, message] : cases) {
        ocr::OcrRequest request;
        request.set_imagebuffer(image);
        ocr::OcrResponse response;
        // As with translation, a refusal is a successful call with code 1 and a message, and the
        // data field stays empty.
        ASSERT_TRUE(stub->img2Text(callContext(20'000).get(), request, &response).ok());
        EXPECT_EQ(response.code(), 1);
        EXPECT_EQ(response.message(), message);
        EXPECT_TRUE(response.data().empty());
    }
}

} // namespace
} // namespace lingora::test
