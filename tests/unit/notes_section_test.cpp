// The transcript text of a note: exact encoding, decoding and its type rules.
#include "notes/notes_fixture.h"

#include "section.h"

#include "app_error.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace lingora;

namespace {

// The arguments follow the order of Section's fields, and the three numbers are easily swapped:
// section(3, 65, 1, ...) has duration 65 and audio start 1.
Section section(std::optional<qint64> n, std::optional<qint64> duration, std::optional<qint64> audioStart,
                std::optional<QString> original, std::optional<QString> translation) {
    return Section{n, duration, audioStart, std::move(original), std::move(translation)};
}

} // namespace

TEST(Transcript, EncodesKeysInOrderCompactAndNonAsciiAsItself) {
    const QList<Section> sections{
        section(1, 0, std::nullopt, "你好，世界", "Hello, world"),
        section(3, 65, 1, "引号\"与\\反斜杠\n换行\t\x01", std::nullopt),
    };
    const QString json = encodeTranscript(sections);
    EXPECT_EQ(
        json.toUtf8(),
        R"([{"section":1,"duration":0,"audio_start":null,"original":"你好，世界","translation":"Hello, world"},)"
        R"({"section":3,"duration":65,"audio_start":1,"original":"引号\"与\\反斜杠\n换行\t\u0001",)"
        R"("translation":null}])");
    EXPECT_EQ(decodeTranscript(json), sections);
    EXPECT_EQ(encodeTranscript({}), "[]");
}

TEST(Transcript, RoundTripsCharactersOutsideTheBasicPlane) {
    const QList<Section> sections{section(1, 0, std::nullopt, "😀 𠀋", "")};
    EXPECT_EQ(decodeTranscript(encodeTranscript(sections)), sections);

    // Half a pair cannot be written as UTF-8, so it is escaped.
    const QString lone = encodeTranscript({section(1, 0, std::nullopt, QString(QChar(0xd800)) + "x", "")});
    EXPECT_TRUE(lone.contains(R"("original":"\ud800x")")) << lone.toStdString();
}

TEST(Transcript, ReadsOnlyValuesOfTheExpectedType) {
    // The first section has a wrong type under each key and comes out blank, but is kept. The
    // second lacks two keys, which read as absent, and has an unknown one, which is ignored.
    const QList<Section> read = decodeTranscript(
        R"([{"section":"1","duration":1.5,"audio_start":true,"original":5,"translation":["x"]},)"
        R"({"section":2,"duration":10,"original":"text","extra":1}])");
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], Section{});
    EXPECT_EQ(read[1], section(2, 10, std::nullopt, "text", std::nullopt));
}

TEST(Transcript, RejectsTextThatIsNotAnArrayOfSections) {
    // These fail as a whole, unlike a single field of the wrong type. Some are valid JSON: an
    // object, null, and an array whose items are not objects.
    for (const char* text : {"", "[{\"section\":1", "not json", "{\"section\":1}", "[1, 2]", "null"}) {
        SCOPED_TRACE(text);
        try {
            decodeTranscript(QString::fromUtf8(text));
            ADD_FAILURE() << "no error";
        } catch (const AppError& e) {
            EXPECT_TRUE(e.text().startsWith("Error: transcript")) << e.text().toStdString();
        }
    }
}
