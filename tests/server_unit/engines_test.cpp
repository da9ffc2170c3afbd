// The engines behind voxilo-server on their own: PocketSphinx on speech made here, Apertium's pairs,
// the source-language guess, and Tesseract on text drawn here.
#include "spoken_sample.h"

#include "content/apertium_engine.h"
#include "content/language_guess.h"
#include "content/ocr_engine.h"
#include "recognition/recognizer.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lingora::server {
namespace {

// Copies the samples out, so the vector stays valid after the byte array is gone; callers below
// pass temporaries. Two bytes make one sample (640 bytes give 320), and an odd last byte would be
// dropped by the integer division.
std::vector<int16_t> samplesOf(const QByteArray& pcm) {
    const auto* s = reinterpret_cast<const int16_t*>(pcm.constData());
    return {s, s + pcm.size() / 2};
}

TEST(PocketSphinxRecognizerTest, PartialsWhileSpeakingAFinalAtEachPauseAndAtTheEnd) {
    QString error;
    const QByteArray first = test::spokenPcm(QStringLiteral("Good morning everybody."), &error);
    const QByteArray second = test::spokenPcm(QStringLiteral("Thank you very much."), &error);
    ASSERT_FALSE(first.isEmpty() || second.isEmpty()) << error.toStdString();
    auto recognizer = makeRecognizer(RecognizerConfig()); // the shipped default

    // 20 ms pieces: results do not depend on how the audio is cut.
    std::vector<RecognitionResult> results;
    // Silence stands only between the sentences. The first can thus be closed by its pause while
    // feeding, but nothing follows the second, so its final has to come from finish().
    const auto samples = samplesOf(first + test::silencePcm(1000) + second);
    for (size_t at = 0; at < samples.size(); at += 320) {
        // The last piece may be shorter than 320 samples. Without the min, subspan would be asked
        // for more than is left, which is undefined behaviour.
        const auto piece = std::span(samples).subspan(at, std::min<size_t>(320, samples.size() - at));
        for (auto& r : recognizer->feed(piece))
            results.push_back(r);
    }
    for (auto& r : recognizer->finish())
        results.push_back(r);

    std::vector<QString> finals;
    size_t partialsBeforeFirstFinal = 0;
    // Partials count only until the first final turns up, so those of the second sentence cannot
    // satisfy the check that text appears during the first.
    for (const auto& r : results) {
        if (r.final)
            finals.push_back(r.text);
        else if (finals.empty())
            ++partialsBeforeFirstFinal;
    }
    // Fatal on a mismatch, because the lines below index finals[0] and finals[1].
    ASSERT_EQ(finals.size(), 2u) << "one sentence per pause, the last closed by finish()";
    EXPECT_TRUE(finals[0].toLower().contains("morning")) << finals[0].toStdString();
    EXPECT_TRUE(finals[1].toLower().contains("thank you")) << finals[1].toStdString();
    EXPECT_TRUE(finals[0].at(0).isUpper());
    EXPECT_GE(partialsBeforeFirstFinal, 1u);
    EXPECT_TRUE(recognizer->finish().empty()) << "nothing left once finished";
}

TEST(PocketSphinxRecognizerTest, SilenceGivesNoTextAndAMissingModelIsRefused) {
    auto recognizer = makeRecognizer(RecognizerConfig());
    const auto silence = samplesOf(test::silencePcm(3000));
    EXPECT_TRUE(recognizer->feed(silence).empty());
    EXPECT_TRUE(recognizer->finish().empty());

    // Only the model path differs from the default. The check reports the problem by its return
    // value and a message naming the path, while the factory throws for the same configuration.
    RecognizerConfig missing;
    missing.acousticModel = QStringLiteral("/nonexistent/model");
    QString why;
    EXPECT_FALSE(checkRecognizer(missing, &why));
    EXPECT_TRUE(why.contains("/nonexistent/model")) << why.toStdString();
    EXPECT_THROW(makeRecognizer(missing), std::runtime_error);
}

TEST(LanguageGuessTest, ScriptAndCommonWordsNameTheLanguage) {
    struct Case {
        const char* text;
        QStringList candidates;
        const char* expected;
    };
    const QStringList sources = {"en", "es", "ca", "gl", "eo"};
    // Candidates do not limit the answer: Chinese is named though absent from the list, and
    // Japanese and French are named with an empty one. Their order matters when the text tells
    // nothing.
    const Case cases[] = {
        {"Hello, how are you today?", sources, "en"},
        {"¿Cómo estás hoy?", sources, "es"},
        {"La reunión empieza mañana", sources, "es"},
        {"Com estàs avui?", sources, "ca"},
        {"Ola, como estás hoxe?", sources, "gl"},
        {"Saluton, kiel vi fartas hodiaŭ?", sources, "eo"},
        {"你好，今天怎么样？", sources, "zh"}, // named even though no engine takes it
        {"こんにちは、今日はお元気ですか？", {}, "ja"},
        {"Xyzzy plugh", sources, "en"}, // nothing telling: the first candidate
        {"Xyzzy plugh", {"es", "ca"}, "es"},
        {"Bonjour, comment allez-vous aujourd'hui ?", {}, "fr"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guessLanguage(QString::fromUtf8(c.text), c.candidates), c.expected) << c.text;
}

TEST(ApertiumEngineTest, PairsComeFromTheModesFolderAndOthersAreRefused) {
    QTemporaryDir modes;
    // The files stay empty, so pairs can come only from their names: eng-spa.mode becomes en to
    // es. The names with a variant or a third part, and the one without the .mode ending, must
    // yield no pair.
    for (const char* name :
         {"eng-spa.mode", "spa-eng.mode", "eng-cat_valencia.mode", "en-eo-bytecode.mode", "README"}) {
        QFile file(modes.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const ApertiumEngine engine(modes.path());
    EXPECT_EQ(engine.pairs(), (std::vector<LanguagePair>{{"en", "es"}, {"es", "en"}}));
    EXPECT_TRUE(engine.description().contains("English ↔ Spanish")) << engine.description().toStdString();
    EXPECT_EQ(engine.translate("Hello", "en-US", "zh-CN"), std::nullopt);
    // Refused although a eng-cat_valencia mode lies in the folder, since that variant is not
    // listed as a pair.
    EXPECT_EQ(engine.translate("Hello", "en", "ca"), std::nullopt);
    // Region tags are set aside: both sides are English, so the text comes back unchanged and no
    // en to en pair is needed.
    EXPECT_EQ(engine.translate("Same text", "en-US", "en-GB"), QString("Same text"));
    // The second argument is the other language of the pair, not the expected answer.
    EXPECT_EQ(engine.detect("¿Cómo estás?", "en"), "es");
    EXPECT_EQ(engine.detect("How are you?", "es"), "en");
}

TEST(ApertiumEngineTest, TranslatesWithTheInstalledPairsAndRefusesOverlongText) {
    const ApertiumEngine engine;
    const auto spanish = engine.translate("Good morning, my friend.", "en", "es-ES");
    // No value means that no pair fits, so this must hold before the result is dereferenced below.
    ASSERT_TRUE(spanish);
    EXPECT_TRUE(spanish->toLower().contains("buenos")) << spanish->toStdString();
    EXPECT_TRUE(spanish->toLower().contains("amigo")) << spanish->toStdString();
    // One character over the limit. Overlong text throws, which keeps it apart from the empty
    // result for a missing pair.
    EXPECT_THROW(engine.translate(QString(ApertiumEngine::kMaxChars + 1, 'a'), "en", "es"),
                 std::runtime_error);
}

QByteArray png(const QImage& image) {
    // Declared before the buffer that writes into it, so it outlives the buffer.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Black text on white, as a screen shows it.
QImage printed(const QStringList& lines, const QString& family) {
    // Each line takes 80 pixels: two lines give a height of 200 with baselines at 70 and 150,
    // which leaves room below the last for descenders.
    QImage image(900, 80 * lines.size() + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(family);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(30, 70 + 80 * i, lines[i]);
    return image;
}

TEST(OcrEngineTest, ReadsPrintedEnglishAndChinese) {
    OcrEngine ocr;
    EXPECT_EQ(ocr.languages(), QStringList({"eng", "chi_sim"}));
    const QString english =
        ocr.read(png(printed({"The quick brown fox", "jumps over the lazy dog"}, "DejaVu Sans")));
    EXPECT_TRUE(english.contains("quick brown fox")) << english.toStdString();
    EXPECT_TRUE(english.contains("lazy dog")) << english.toStdString();
    // Two drawn lines must give exactly one line break, so a trailing one would fail too.
    EXPECT_EQ(english.count('\n'), 1) << english.toStdString();

    const QString chinese = ocr.read(png(printed({QStringLiteral("今天天气很好")}, "WenQuanYi Micro Hei")));
    // Spaces between the recognised characters do not matter here. They are removed from a copy,
    // since remove() changes the string in place and the original is const and printed on failure.
    EXPECT_TRUE(QString(chinese).remove(' ').contains(QStringLiteral("天气很好"))) << chinese.toStdString();

    // A picture without text is a valid input: the answer is an empty string, not an exception.
    QImage blank(400, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(ocr.read(png(blank)), QString());
}

TEST(OcrEngineTest, RefusesWhatIsNoImageAndWorksWithoutData) {
    OcrEngine ocr;
    EXPECT_THROW(ocr.read(QByteArray()), std::runtime_error);
    // Begins like a PNG signature but does not complete it, so matching the first four bytes is
    // not enough to be accepted.
    EXPECT_THROW(ocr.read(QByteArray("\x89PNG not really", 15)), std::runtime_error);

    QTemporaryDir empty;
    // Constructing the engine without language data succeeds and lists no languages; the error
    // comes only when something is read.
    OcrEngine noData(empty.path());
    EXPECT_TRUE(noData.languages().isEmpty());
    // A valid image, so that the exception below is about the language data and not the picture.
    QImage blank(10, 10, QImage::Format_RGB32);
    blank.fill(Qt::white);
    // Caught by hand because the message matters: it has to name the package to install.
    try {
        noData.read(png(blank));
        ADD_FAILURE() << "read without language data";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).contains("tesseract-ocr-eng")) << e.what();
    }
}

} // namespace
} // namespace lingora::server
