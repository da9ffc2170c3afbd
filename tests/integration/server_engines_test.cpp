// The real engines of the shipped server: PocketSphinx on the recognition stream, Apertium behind
// TranslationService and the web translation path.
#include "recognition_call.h"

#include "audio_frames.h"
#include "spoken_sample.h"
#include "translation.grpc.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <map>

namespace lingora::test {
namespace {

constexpr int kFrameMs = 100;
// A 100 ms frame is 100 * 32 = 3200 bytes of PCM. The frame cutter, the prefixes taken with left()
// and the bound on partials all rest on this rate, so it has to match what spokenPcm() and
// silencePcm() deliver.
constexpr int kBytesPerMs = 32;

// The PCM as the client sends it: 100 ms frames of ADPCM, each tagged with the spoken language.
std::vector<voxilo::AudioRequest> framesOf(const QByteArray& pcm, const std::string& language,
                                           int64_t firstTimestamp) {
    std::vector<voxilo::AudioRequest> frames;
    // mid() cuts short at the end of the data, so the tail goes out as a smaller frame without
    // padding: 7000 bytes give frames of 3200, 3200 and 600. Empty PCM gives no frames.
    for (qsizetype at = 0; at < pcm.size(); at += kFrameMs * kBytesPerMs) {
        // Each frame gets a RedundancyManager of its own, so no state passes from one frame to the
        // next. Timestamps count frames, not milliseconds: a start of 1000 gives 1000, 1001, 1002.
        auto request = audio(RedundancyManager().process(pcm.mid(at, kFrameMs * kBytesPerMs)),
                             firstTimestamp + int64_t(frames.size()));
        request.set_language(language);
        frames.push_back(request);
    }
    return frames;
}

// True when every word occurs somewhere in the text, in any order. Only the text is lower-cased,
// so the words must be given in lower case. These are substring matches: "tests" satisfies "test".
// A negated check with several words would pass as soon as one is missing, so the negated checks
// below pass one word each.
bool hasWords(const std::string& text, std::initializer_list<const char*> words) {
    const QString lower = QString::fromStdString(text).toLower();
    for (const char* word : words) {
        if (!lower.contains(QString::fromUtf8(word))) return false;
    }
    return true;
}

// Gives each test its own server running the PocketSphinx recogniser and a freshly spoken sentence
// to stream to it.
class ServerSpeechTest : public ServerTest {
  protected:
    void SetUp() override {
        startServer({"--recognizer", "pocketsphinx"});
        QString error;
        speech = spokenPcm(QStringLiteral("Hello world. This is a test of speech recognition."), &error);
        // This has to come before the silence is appended, as the buffer could not be empty
        // afterwards. A fatal failure in SetUp() also keeps the test body from running.
        ASSERT_FALSE(speech.isEmpty()) << error.toStdString();
        speech += silencePcm(1500); // the pause that ends the sentence
    }

    std::unique_ptr<RecognitionCall> open() {
        // The control message is acknowledged with end -1. Taking that answer here keeps it out of
        // what untilFinal() collects, where it would be counted as a partial. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        auto call = std::make_unique<RecognitionCall>(lineChannel(server));
        EXPECT_TRUE(call->send(control(1)));
        EXPECT_EQ(call->takeOne().end(), -1);
        return call;
    }

    // Responses until a final one (included) or until none comes within the bound.
    static std::vector<voxilo::TextResponse> untilFinal(RecognitionCall& call) {
        std::vector<voxilo::TextResponse> out;
        for (;;) {
            // The 20 s bound starts again for each response. A timeout returns what has come so
            // far, so callers check that the last element has end 1 and not just that the list has
            // something in it.
            const auto next = call.take(1, 20'000);
            if (next.empty()) return out;
            out.push_back(next.front());
            // Stopping at the first final leaves later responses in the call, so a second
            // untilFinal() on the same stream reads the next sentence.
            if (next.front().end() == 1) return out;
        }
    }

    // The sentence followed by 1500 ms of silence, 48,000 bytes or 15 frames, so that streaming it
    // whole yields a final without closing the stream.
    QByteArray speech;
};

TEST_F(ServerSpeechTest, SpokenSentenceGivesGrowingPartialsThenAFinalAtThePause) {
    auto call = open();
    const auto frames = framesOf(speech, "en-US", 1000);
    for (const auto& frame : frames)
        ASSERT_TRUE(call->send(frame));
    const auto responses = untilFinal(*call);
    ASSERT_FALSE(responses.empty());
    const auto& final = responses.back();
    ASSERT_EQ(final.end(), 1) << "no final result";
    EXPECT_TRUE(hasWords(final.transcript(), {"hello", "test", "speech", "recognition"}))
        << final.transcript();
    // The first frame carries 1000, so a final stamped with the start of the speech, or not
    // stamped at all, fails here.
    EXPECT_GT(final.timestamp(), 1000);
    // untilFinal() stops at the first final, so everything before the last element is a partial;
    // the list is known not to be empty, so the subtraction cannot wrap. As an example of the
    // upper bound below, 6 s of PCM is 192,000 bytes, / 32 = 6000 ms, / 300 = at most 20 partials.
    const size_t partials = responses.size() - 1;
    EXPECT_GE(partials, 2u) << "partial results while the speech goes on";
    // At most one partial per 300 ms of audio.
    EXPECT_LE(partials, size_t(speech.size() / kBytesPerMs / 300));
    for (size_t i = 0; i < partials; ++i) {
        // An end of 0 marks a partial and 1 a final; -1 is used for answers without speech, such
        // as acknowledgements and notices.
        EXPECT_EQ(responses[i].end(), 0);
        EXPECT_FALSE(responses[i].transcript().empty());
    }
    // "hello" is the first word spoken, so the last partial holds it only if partials build on the
    // start of the sentence and do not carry just the newest words.
    EXPECT_TRUE(hasWords(responses[partials - 1].transcript(), {"hello"}))
        << "a partial carries the whole sentence so far: " << responses[partials - 1].transcript();

    // The next sentence starts afresh; the end of the stream closes it without a pause.
    QString error;
    // No silence is added this time, so closeWrites() is what has to bring out the final.
    const QByteArray second = spokenPcm(QStringLiteral("Good morning everybody."), &error);
    ASSERT_FALSE(second.isEmpty()) << error.toStdString();
    for (const auto& frame : framesOf(second, "en-US", 5000))
        ASSERT_TRUE(call->send(frame));
    // Only the sending side is closed; the responses still to come are read below.
    ASSERT_TRUE(call->closeWrites());
    const auto rest = untilFinal(*call);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back().end(), 1);
    EXPECT_TRUE(hasWords(rest.back().transcript(), {"morning"})) << rest.back().transcript();
    // The first word of the earlier sentence would turn up here if the decoder had not been reset
    // after the first final.
    EXPECT_FALSE(hasWords(rest.back().transcript(), {"hello"})) << rest.back().transcript();
    EXPECT_TRUE(call->status().ok());
}

TEST_F(ServerSpeechTest, LanguageWithoutAModelIsToldOnceAndTheStreamGoesOn) {
    auto call = open();
    // Ten frames, one second of audio, go out in a language without a model, and they must lead to
    // a single notice.
    for (const auto& frame : framesOf(speech.left(10 * kFrameMs * kBytesPerMs), "cmn-Hans-CN", 10))
        ASSERT_TRUE(call->send(frame));
    const auto notice = call->takeOne();
    EXPECT_EQ(notice.code(), 2003);
    // With end -1 and an empty transcript, the notice cannot be mistaken for a partial or a final
    // result.
    EXPECT_EQ(notice.end(), -1);
    EXPECT_TRUE(notice.transcript().empty());
    EXPECT_TRUE(hasWords(notice.message(), {"chinese (mandarin)", "english"})) << notice.message();

    // More of the same language: no second notice, and heartbeats are answered in order.
    for (const auto& frame : framesOf(speech.left(5 * kFrameMs * kBytesPerMs), "cmn-Hans-CN", 20))
        ASSERT_TRUE(call->send(frame));
    // The heartbeat acts as a fence behind the five extra frames. A second notice would arrive
    // before its answer and be taken in its place, which the checks for timestamp 30 and code 0
    // would show.
    ASSERT_TRUE(call->send(control(30)));
    const auto ack = call->takeOne();
    EXPECT_EQ(ack.end(), -1);
    EXPECT_EQ(ack.timestamp(), 30);
    EXPECT_EQ(ack.code(), 0);

    // English on the same stream is recognised.
    for (const auto& frame : framesOf(speech, "en-US", 1000))
        ASSERT_TRUE(call->send(frame));
    const auto responses = untilFinal(*call);
    ASSERT_FALSE(responses.empty());
    EXPECT_EQ(responses.back().end(), 1);
    EXPECT_TRUE(hasWords(responses.back().transcript(), {"speech", "recognition"}))
        << responses.back().transcript();
}

TEST_F(ServerSpeechTest, EachStreamHasItsOwnDecoder) {
    auto first = open();
    auto second = open();
    QString error;
    const QByteArray other = spokenPcm(QStringLiteral("Thank you very much."), &error) + silencePcm(1500);
    ASSERT_FALSE(other.isEmpty()) << error.toStdString();
    // Interleaved, so that a shared decoder would mix the two sentences.
    const auto a = framesOf(speech, "en-US", 100), b = framesOf(other, "en-US", 100);
    // The recordings differ in length, so the loop runs to the longer one and the shorter stream
    // simply gets no more frames.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < a.size()) ASSERT_TRUE(first->send(a[i]));
        if (i < b.size()) ASSERT_TRUE(second->send(b[i]));
    }
    // The streams can be read one after the other, because the responses of the second wait in its
    // call until they are taken.
    const auto one = untilFinal(*first), two = untilFinal(*second);
    ASSERT_FALSE(one.empty() || two.empty());
    EXPECT_TRUE(hasWords(one.back().transcript(), {"speech", "recognition"})) << one.back().transcript();
    EXPECT_FALSE(hasWords(one.back().transcript(), {"thank"})) << one.back().transcript();
    // "thank you" is matched as one phrase, so both words must stand side by side.
    EXPECT_TRUE(hasWords(two.back().transcript(), {"thank you"})) << two.back().transcript();
    EXPECT_FALSE(hasWords(two.back().transcript(), {"speech"})) << two.back().transcript();
}

using ServerTranslationTest = ServerTest;

// interfaceLanguage: the client's accept-language metadata, none when empty.
translation::TranslationResponse translate(const std::shared_ptr<grpc::Channel>& channel, const char* engine,
                                           const char* text, const char* from, const char* to,
                                           const char* interfaceLanguage = "") {
    translation::TranslationRequest request;
    request.set_engine(engine);
    request.set_sourcetext(text);
    request.set_fromlang(from);
    request.set_tolang(to);
    translation::TranslationResponse response;
    // Held in a variable because metadata is added before the call; the context must live until
    // the call has returned.
    const auto context = callContext(20'000);
    // Looks at the first character, so the argument may be empty but not null.
    if (*interfaceLanguage) context->AddMetadata("accept-language", interfaceLanguage);
    const auto status =
        translation::TranslationService::NewStub(channel)->To(context.get(), request, &response);
    // A pair that cannot be translated still comes with an OK status and its code in the response,
    // so any other status fails the test whatever the case.
    EXPECT_TRUE(status.ok()) << status.error_message();
    return response;
}

TEST_F(ServerTranslationTest, ApertiumTranslatesItsPairsAndExplainsTheOthers) {
    struct Case {
        const char* engine;
        const char* text;
        const char* from;
        const char* to;
        std::vector<const char*> words; // in the translation
    };
    // Between them the rows cover region tags and bare codes, an empty source language, and an
    // engine name in a different case.
    const Case translated[] = {
        {"apertium", "Hello world. The weather is good.", "en-US", "es-ES", {"hola", "mundo", "tiempo"}},
        {"Apertium", "Good morning, my friend.", "", "es", {"buenos", "amigo"}}, // source detected
        {"apertium", "¿Cómo estás hoy?", "", "en-US", {"how", "today"}},         // source detected
        {"apertium", "Good morning", "en", "ca", {"bon", "dia"}},
        {"AiSuper", "hello world", "en", "zh-CN", {"你好世界"}}, // polish: the default engine afresh
    };
    for (const Case& c : translated) {
        const auto response = translate(channel, c.engine, c.text, c.from, c.to);
        EXPECT_EQ(response.code(), 0) << c.text << ": " << response.message();
        // One word per check, so that a missing word does not hide another.
        for (const char* word : c.words)
            EXPECT_TRUE(hasWords(response.text(), {word})) << c.text << " → " << response.text();
    }

    // The client's default pair: the text comes back untranslated with code 2001 and one line for
    // the user naming the pair, in the language of the client's interface (English when unsaid).
    const struct {
        // Empty leaves the target to the server, which the second row expects to be Chinese.
        const char* to;
        const char* interfaceLanguage;
        // Compared as a whole, so the wording and punctuation are fixed here for both interface
        // languages.
        const char* message;
    } untranslated[] = {
        {"zh-CN", "", "Apertium cannot translate English into Chinese (Mandarin)."},
        {"", "en-GB", "Apertium cannot translate English into Chinese (Mandarin)."},
        {"zh-CN", "zh-CN", "Apertium 无法将英语翻译成中文（普通话）"},
        {"zh-cn", "zh-CN,zh;q=0.9,en;q=0.8", "Apertium 无法将英语翻译成中文（普通话）"},
    };
    for (const auto& c : untranslated) {
        const auto response =
            translate(channel, "apertium", "Hello, how are you today?", "", c.to, c.interfaceLanguage);
        EXPECT_EQ(response.code(), 2001);
        EXPECT_EQ(response.text(), "Hello, how are you today?");
        EXPECT_EQ(response.message(), c.message) << c.interfaceLanguage;
    }
    // The source is given, not detected, and the message language is neither side of the pair, so
    // the notice must follow the interface and not the text.
    const auto japanese = translate(channel, "apertium", "こんにちは", "ja-JP", "en-US", "zh-CN");
    EXPECT_EQ(japanese.code(), 2001);
    EXPECT_EQ(japanese.text(), "こんにちは");
    EXPECT_EQ(japanese.message(), "Apertium 无法将日语翻译成英语");

    // The engine list says which pairs each engine translates, for the client's language picker.
    translation::EngineListResponse engines;
    // The temporary context lives until the end of the full expression, so the pointer from get()
    // stays valid throughout this blocking call.
    ASSERT_TRUE(translation::TranslationService::NewStub(channel)
                    ->EngineList(callContext(20'000).get(), translation::EngineListRequest(), &engines)
                    .ok());
    std::map<std::string, std::vector<std::string>> pairs;
    for (const auto& e : engines.engines())
        pairs[e.id()] = {e.pairs().begin(), e.pairs().end()};
    // Must come before the lookup below, as operator[] would insert an empty list for a missing
    // engine.
    ASSERT_TRUE(pairs.count("apertium"));
    const auto& apertium = pairs["apertium"];
    for (const char* pair : {"en-es", "es-en", "en-ca"})
        EXPECT_NE(std::find(apertium.begin(), apertium.end(), pair), apertium.end()) << pair;
    // Agrees with the refusals above: the pair answered with code 2001 must not be on offer.
    EXPECT_EQ(std::find(apertium.begin(), apertium.end(), "en-zh"), apertium.end());
}

// Tests the HTTP translation path on a server started with Apertium as its one listed engine.
class ServerWebTranslationTest : public ServerTest {
  protected:
    void SetUp() override { startServer({"--engines", "apertium"}); }

    static QString path(const QString& tl, const QString& q) {
        // The two-argument arg() fills both markers in one pass. With chained calls, an escape in
        // the encoded text, such as the %20 in "Hello%20world", could be taken for a marker and
        // replaced.
        return QStringLiteral("/translate_a/single?client=gtx&sl=auto&tl=%1&dt=t&q=%2")
            .arg(tl, QString::fromLatin1(QUrl::toPercentEncoding(q)));
    }
};

TEST_F(ServerWebTranslationTest, AnswersTheUsualFormAndRefusesPairsItCannotTranslate) {
    const auto get = server.get(path("es", "Hello world, good morning."));
    ASSERT_EQ(get.status, 200) << get.body.toStdString();
    const QJsonArray answer = QJsonDocument::fromJson(get.body).array();
    // The expected shape is [[[translation, source text]], null, source language], which the index
    // chains below take apart.
    ASSERT_EQ(answer.size(), 3) << get.body.toStdString();
    const QJsonArray sentence = answer[0].toArray()[0].toArray();
    EXPECT_TRUE(hasWords(sentence[0].toString().toStdString(), {"hola", "mundo", "buenos"}))
        << get.body.toStdString();
    EXPECT_EQ(sentence[1].toString(), "Hello world, good morning.");
    EXPECT_TRUE(answer[1].isNull());
    // The request says sl=auto, so this is the language the server detected.
    EXPECT_EQ(answer[2].toString(), "en");

    // The text travels in the form body while the target stays in the query; the last two requests
    // put everything in the body.
    const auto post =
        server.post("/translate_a/single?client=gtx&sl=auto&tl=en&dt=t",
                    "q=" + QUrl::toPercentEncoding("¿Cómo estás hoy?"), "application/x-www-form-urlencoded");
    ASSERT_EQ(post.status, 200) << post.body.toStdString();
    const QJsonArray posted = QJsonDocument::fromJson(post.body).array();
    EXPECT_TRUE(hasWords(posted[0].toArray()[0].toArray()[0].toString().toStdString(), {"how", "today"}))
        << post.body.toStdString();
    EXPECT_EQ(posted[2].toString(), "es");

    const auto chinese = server.get(path("zh-cn", "Hello"));
    // Here a refused pair is an HTTP error with a JSON explanation, whereas the gRPC path answers
    // with an OK status and code 2001.
    EXPECT_EQ(chinese.status, 400);
    const QJsonObject error = QJsonDocument::fromJson(chinese.body).object();
    EXPECT_TRUE(hasWords(error["error"].toString().toStdString(), {"english", "chinese"}))
        << chinese.body.toStdString();
    EXPECT_TRUE(error["supported"].toArray().contains("en-es")) << chinese.body.toStdString();

    EXPECT_EQ(server.get("/translate_a/single?client=gtx&sl=auto&tl=es&dt=t").status, 400) << "no text";
    // Only the text and the target are needed: client, sl and dt are left out and the request
    // still succeeds.
    EXPECT_EQ(server.post("/translate_a/single", "q=x&tl=es", "application/x-www-form-urlencoded").status,
              200);
    EXPECT_EQ(server.post("/translate_a/single", "q=x", "application/x-www-form-urlencoded").status, 400)
        << "no target";
}

} // namespace
} // namespace lingora::test
