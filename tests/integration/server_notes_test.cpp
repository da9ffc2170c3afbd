// Note streams: the extractive summary and the .docx export, and their refusal of bad notes.
#include "server_test_client.h"

#include "note.grpc.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <map>
#include <zlib.h>

namespace lingora::test {
namespace {

// A note as the client stores it: "transcribe" holds the JSON text of the section array.
std::string noteBody(const std::vector<std::pair<QString, QString>>& sections,
                     const QString& title = "Lecture") {
    QJsonArray transcript;
    // Running time in seconds, raised by 7 for each section: the first gets 7, the second 14. The
    // document test relies on the first value when it expects "[00:07]".
    int second = 0;
    for (const auto& [original, translation] : sections) {
        transcript.append(QJsonObject{{"section", transcript.size() + 1},
                                      {"duration", second += 7},
                                      {"audio_start", 1},
                                      {"original", original},
                                      {"translation", translation}});
    }
    // The transcript is serialised on its own and then stored as a string, so its quotes and
    // backslashes are escaped a second time by the outer document. Whoever edits the finished text
    // must allow for both levels.
    const QJsonObject note{{"id", 3},
                           {"title", title},
                           {"create_at", "2024-05-01 10:00:00.000"},
                           {"duration", 60},
                           {"audio", ""},
                           {"transcribe", QString::fromUtf8(QJsonDocument(transcript).toJson())}};
    return QJsonDocument(note).toJson().toStdString();
}

// Reads a ZIP of stored entries, checking every signature, size and CRC on the way.
std::map<std::string, std::string> unzipStored(const std::string& zip) {
    std::map<std::string, std::string> entries;
    // Both readers take a byte offset and assemble a little-endian number, as ZIP stores them; the
    // offsets need not be aligned.
    auto u16 = [&](size_t at) { return qFromLittleEndian<quint16>(zip.data() + at); };
    auto u32 = [&](size_t at) { return qFromLittleEndian<quint32>(zip.data() + at); };
    size_t at = 0;
    // A local file header has 30 fixed bytes, then the name, an optional extra field and the data.
    // The walk ends at the first signature that is not a local header, which should be the start
    // of the central directory.
    while (at + 30 <= zip.size() && u32(at) == 0x04034b50) {
        EXPECT_EQ(u16(at + 8), 0) << "stored, not compressed";
        // The compressed size, which for a stored entry is also the size of the data itself.
        const quint32 size = u32(at + 18);
        const std::string name = zip.substr(at + 30, u16(at + 26));
        const std::string data = zip.substr(at + 30 + name.size() + u16(at + 28), size);
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())), u32(at + 14))
            << name;
        entries[name] = data;
        // Steps over header, name, extra field and data. For "[Content_Types].xml", 19 bytes long
        // and without an extra field, the data starts 49 bytes after the header does.
        at += 30 + name.size() + u16(at + 28) + size;
    }
    EXPECT_EQ(u32(at), 0x02014b50u) << "central directory follows the entries";
    // The end record is 22 bytes when it has no archive comment, so it is looked for exactly that
    // far from the end; a trailing comment would fail the signature check.
    const size_t end = zip.size() - 22;
    EXPECT_EQ(u32(end), 0x06054b50u);
    // Entries are kept by name, so two entries with the same name would collapse into one and show
    // up here as a wrong count.
    EXPECT_EQ(u16(end + 10), entries.size());
    EXPECT_EQ(u32(end + 16), at) << "directory offset";
    return entries;
}

class ServerNotesTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        stub = note::NoteService::NewStub(channel);
    }

    // Runs one server stream to its end: `open` starts the call on the context it is given, Read
    // returns false when no more messages come, and only then does Finish give the final status.
    // The context is declared before the reader so that it outlives it. Messages are appended to
    // `pieces`, which is not cleared first.
    template <typename Response, typename Open>
    grpc::Status readAll(Open open, std::vector<Response>* pieces) {
        auto context = callContext(10'000);
        auto reader = open(context.get());
        for (Response r; reader->Read(&r);)
            pieces->push_back(r);
        return reader->Finish();
    }

    // Type 1 asks for the page's summary with its outline, type 2 for the shorter one of the
    // panel. An empty or broken body is sent as it is, so that refusals can be tested through the
    // same helper.
    grpc::Status summary(const std::string& body, const std::string& toLang,
                         std::vector<note::AiSummaryResponse>* out, int type = 1) {
        note::NoteFileRequest request;
        request.set_notebody(body);
        request.set_tolang(toLang);
        request.set_type(type);
        return readAll<note::AiSummaryResponse>(
            [&](grpc::ClientContext* c) { return stub->AiSummary(c, request); }, out);
    }

    grpc::Status download(const std::string& body, std::vector<note::NoteFileResponse>* out) {
        note::NoteFileRequest request;
        request.set_notebody(body);
        return readAll<note::NoteFileResponse>(
            [&](grpc::ClientContext* c) { return stub->DownloadFile(c, request); }, out);
    }

    std::unique_ptr<note::NoteService::Stub> stub;
};

TEST_F(ServerNotesTest, SummaryStreamsMarkdownBuiltFromTheTranscript) {
    const std::string body = noteBody({
        {"Today we study photosynthesis in plants.", "今天我们学习植物的光合作用。"},
        {"Plants use light to make sugar. The weather is nice.", "植物利用光制造糖。"},
        {"Photosynthesis happens in the leaves of plants.", "光合作用发生在植物的叶子里。"},
    });
    std::vector<note::AiSummaryResponse> pieces;
    ASSERT_TRUE(summary(body, "English", &pieces).ok());
    ASSERT_GT(pieces.size(), 2u) << "streamed in several pieces";
    std::string markdown;
    for (const auto& p : pieces) {
        EXPECT_EQ(p.code(), 0);
        markdown += p.content();
    }
    // rfind with position 0 can match only at the very start, so this checks that the title
    // heading comes first.
    EXPECT_EQ(markdown.rfind("# Lecture", 0), 0u) << markdown;
    EXPECT_NE(markdown.find("## Key points"), std::string::npos);
    EXPECT_NE(markdown.find("- Photosynthesis happens in the leaves of plants."), std::string::npos)
        << markdown;
    EXPECT_NE(markdown.find("`plants`"), std::string::npos) << "the most frequent term is a keyword";
    EXPECT_EQ(markdown.find("weather"), std::string::npos) << "the off-topic sentence is left out";

    EXPECT_NE(markdown.find("## Outline"), std::string::npos) << "the page's summary has an outline";
    for (const auto& p : pieces)
        EXPECT_LE(std::count(p.content().begin(), p.content().end(), '\n'), 1) << "one line a piece";

    // Clears the shared vector before each call, because summary() appends; without that the
    // panel's text would still contain the page's outline.
    const auto joined = [&](const std::string& toLang, int type) {
        pieces.clear();
        EXPECT_TRUE(summary(body, toLang, &pieces, type).ok());
        std::string out;
        for (const auto& p : pieces)
            out += p.content();
        return out;
    };
    // The newlines on both sides make sure that the heading stands on a line of its own.
    EXPECT_NE(joined("Chinese", 1).find("\n## 要点\n"), std::string::npos);
    const std::string panel = joined("English", 2);
    EXPECT_EQ(panel.find("## Outline"), std::string::npos) << "the panel's is shorter: " << panel;
    EXPECT_NE(panel.find("- Photosynthesis happens in the leaves of plants."), std::string::npos) << panel;
}

TEST_F(ServerNotesTest, DocumentIsAStoredZipWithTheTranscript) {
    const std::string body = noteBody({{"First <line> & more", "第一行"}, {"Second line", "第二行"}}, "Demo");
    std::vector<note::NoteFileResponse> pieces;
    ASSERT_TRUE(download(body, &pieces).ok());
    std::string file;
    for (const auto& p : pieces)
        file += p.content();
    const auto entries = unzipStored(file);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries.count("[Content_Types].xml") && entries.count("_rels/.rels"));
    const std::string& document = entries.at("word/document.xml");
    // The three characters that XML reserves must arrive escaped; written raw, "<line>" would be
    // read as an element.
    EXPECT_NE(document.find("First &lt;line&gt; &amp; more"), std::string::npos) << document;
    EXPECT_NE(document.find("第二行"), std::string::npos);
    EXPECT_NE(document.find(">Demo<"), std::string::npos);
}

TEST_F(ServerNotesTest, DocumentLeavesOutCharactersXmlForbidsAndStillParses) {
    // Kept: tab, U+E000, U+FFFD and a character beyond U+FFFF. Left out: control characters,
    // U+FFFE, U+FFFF and lone surrogates, which arrive through JSON escapes.
    const QString kept = QStringLiteral("tab\t\uE000\uFFFD\U0001F600");
    // Starts from a QString so that each + joins text.
    const QString forbidden = QString(QChar(0xFFFE)) + QChar(0xFFFF) + QChar(0x1) + QChar(0xB) + QChar(0x1F);
    // The markers hold the place of lone surrogates, which have no UTF-8 form and so can enter the
    // body only as JSON escapes. They are swapped in below, once the body is text. In the title,
    // the x between the two halves keeps them from joining into one valid character.
    std::string body = noteBody({{"one" + forbidden + kept + "LONE_IN_TEXT", "two" + forbidden}},
                                "Title" + forbidden + "LONE_IN_TITLE");
    // The title is a member of the body; the transcript is JSON text inside one of its strings.
    body.replace(body.find("LONE_IN_TITLE"), 13, "\\ud800x\\udc00");
    body.replace(body.find("LONE_IN_TEXT"), 12, "\\\\udbff!");

    std::vector<note::NoteFileResponse> pieces;
    ASSERT_TRUE(download(body, &pieces).ok());
    std::string file;
    for (const auto& p : pieces)
        file += p.content();
    const std::string document = unzipStored(file).at("word/document.xml");

    QXmlStreamReader xml(QByteArray::fromStdString(document));
    QStringList texts;
    // atEnd() is also true after a parse error, so the loop ends on a broken document too and
    // hasError() has to be asked afterwards.
    while (!xml.atEnd()) {
        // name() is the local name without its namespace prefix, so a prefixed text element
        // matches as well.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("t"))
            texts << xml.readElementText();
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " at byte " << xml.characterOffset();
    // The x and the "!" next to the surrogates survive, so just the forbidden characters are
    // dropped and not the text around them.
    EXPECT_EQ(texts, QStringList({"Titlex", "[00:07] one" + kept + "!", "two"}));
}

TEST_F(ServerNotesTest, LargeDocumentArrivesInPiecesOfAtMost32KiB) {
    std::vector<std::pair<QString, QString>> sections;
    for (int i = 0; i < 400; ++i)
        sections.push_back({QString("Sentence number %1 of a long talk.").arg(i), "译文"});
    std::vector<note::NoteFileResponse> pieces;
    ASSERT_TRUE(download(noteBody(sections), &pieces).ok());
    ASSERT_GT(pieces.size(), 1u);
    std::string file;
    for (const auto& p : pieces) {
        // 32 KiB is 32768 bytes, and a piece of exactly that size is still allowed.
        EXPECT_LE(p.content().size(), 32u * 1024);
        file += p.content();
    }
    // 399 is the last of the 400 sentences, so finding it shows that the joined pieces reach the
    // end of the transcript.
    EXPECT_NE(unzipStored(file).at("word/document.xml").find("Sentence number 399"), std::string::npos);
}

TEST_F(ServerNotesTest, MalformedNotesAreRefused) {
    // In order: no text, no JSON, an array in place of the note object, a transcript whose text
    // does not parse, a transcript that is a number, and one given as an array holding a number
    // instead of a section.
    const std::string bad[] = {"",
                               "not json",
                               "[1,2]",
                               R"({"transcribe": "[{broken"})",
                               R"({"transcribe": 5})",
                               R"({"transcribe": [1]})"};
    for (const std::string& body : bad) {
        std::vector<note::AiSummaryResponse> summaryPieces;
        EXPECT_EQ(summary(body, "English", &summaryPieces).error_code(), grpc::StatusCode::INVALID_ARGUMENT)
            << body;
        std::vector<note::NoteFileResponse> filePieces;
        EXPECT_EQ(download(body, &filePieces).error_code(), grpc::StatusCode::INVALID_ARGUMENT) << body;
    }
    // A note without sections is well formed, so the call succeeds and says in a single piece,
    // with code 1, that it has nothing to offer.
    std::vector<note::AiSummaryResponse> pieces;
    ASSERT_TRUE(summary(noteBody({}), "English", &pieces).ok());
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].code(), 1) << "nothing to summarise";
}

} // namespace
} // namespace lingora::test
