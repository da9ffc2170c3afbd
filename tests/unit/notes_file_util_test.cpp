// Recording paths and the file-name helpers.
#include "notes/notes_fixture.h"

#include "file_util.h"
#include "paths.h"

#include <QDir>

using namespace lingora;
using lingora::test::NotesLog;
using lingora::test::NotesTest;

class FileUtilTest : public NotesTest {};

TEST_F(FileUtilTest, DocumentPathJoinsTheNameToTheRecordingsFolder) {
    NotesLog log;
    const QString name = FileUtil::audioFileName(1709341507123);
    EXPECT_EQ(name, "audio_1709341507123.pcm");
    const QString path = await(FileUtil::getDocumentPathByFileName(name));
    EXPECT_EQ(path, QDir(paths::recordingsDir()).filePath(name));
    // The line is compared whole, so even the double and triple spaces in it are part of what is
    // expected.
    EXPECT_EQ(log.lines, QStringList("documentsDirectory ->" + paths::documentsDir() + "  fileName ->" +
                                     name + "   path " + path));
}

TEST_F(FileUtilTest, RecordingPathStaysInsideTheRecordingsFolder) {
    EXPECT_EQ(FileUtil::recordingPath("audio_1.pcm"),
              QDir(FileUtil::recordingsDir()).filePath("audio_1.pcm"));
    EXPECT_EQ(FileUtil::recordingPath("录音 1.pcm"), QDir(FileUtil::recordingsDir()).filePath("录音 1.pcm"));
    // Such names are refused, not repaired: the result is nullopt. Two dots anywhere are enough,
    // so "a..pcm" fails although it names no parent folder.
    for (const char* unsafe : {"", ".", "..", "../audio_1.pcm", "a/../../b", "/etc/passwd", "..\\x.pcm",
                               "C:evil.pcm", "sub/audio.pcm", "a\nb", "a..pcm"}) {
        EXPECT_EQ(FileUtil::recordingPath(QString::fromUtf8(unsafe)), std::nullopt) << unsafe;
    }
}

TEST(FileNames, GetSafeFileName) {
    // Only the slash is replaced; a backslash and a colon stay. A blank title becomes empty, but
    // outer spaces of other titles are kept, so " x /" gives " x -".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {"a/b/c", "a-b-c"},         {"   ", ""},          {std::nullopt, ""}, {"", ""},
        {"会议/纪要", "会议-纪要"}, {"a\\b:c", "a\\b:c"}, {" x /", " x -"},
    };
    for (const auto& [title, safe] : cases)
        EXPECT_EQ(FileUtil::getSafeFileName(title), safe) << safe.toStdString();
}

TEST(FileNames, SafeExportName) {
    // Each forbidden or control character becomes one hyphen. A title of only dots and spaces
    // becomes empty, and 70 characters are cut to 64.
    const std::pair<QString, QString> cases[] = {
        {"会议纪要", "会议纪要"},
        {"a/b\\c", "a-b-c"},
        {"<>:\"|?*", "-------"},
        {"tab\there\x01", "tab-here-"},
        {"..", ""},
        {" . .. ", ""},
        {"../../etc", "..-..-etc"},
        {"v1.2..3", "v1.2..3"},
        {QString(70, u'长'), QString(64, u'长')},
    };
    for (const auto& [title, safe] : cases)
        EXPECT_EQ(FileUtil::safeExportName(title), safe) << title.toStdString();
    // A cut never splits a character outside the basic plane.
    const QString emoji = QString(63, u'x') + QString::fromUtf8("😀");
    // The emoji takes two UTF-16 units, 65 in all. A cut at 64 would keep half of it, so the
    // result ends at 63.
    EXPECT_EQ(FileUtil::safeExportName(emoji), QString(63, u'x'));
}
