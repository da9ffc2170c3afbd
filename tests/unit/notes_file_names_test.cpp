// The names of playback copies, exports and shares, including titles meant to escape the folder.
#include "notes/notes_fixture.h"

#include "note_file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace lingora;

namespace {
// The date is fixed, so the tests can spell out whole names; only its day part appears in them,
// never the time.
Note noteTitled(std::optional<QString> title) {
    Note n;
    n.title = std::move(title);
    n.create_at = "2024-03-02 09:05:07.123";
    return n;
}
} // namespace

TEST(NoteFileNames, NamesOfAnOrdinaryNote) {
    const Note n = noteTitled("周会/纪要");
    // The slash becomes a hyphen in the three file names but stays in the share text, which is not
    // a path. Only the exported audio name has a space between date and title.
    EXPECT_EQ(playbackWavName(n), "2024-03-02周会-纪要.wav");
    EXPECT_EQ(exportedAudioName(n), "2024-03-02 周会-纪要.wav");
    EXPECT_EQ(exportedDocumentName(n), "2024-03-02周会-纪要.docx");
    EXPECT_EQ(shareText(n), "2024-03-02 周会/纪要");

    const Note untitled = noteTitled(std::nullopt);
    EXPECT_EQ(playbackWavName(untitled), "2024-03-02.wav");
    EXPECT_EQ(exportedDocumentName(untitled), "2024-03-02.docx");
}

TEST(NoteFileNames, NoTitleWritesOutsideTheChosenFolder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString chosen = QDir(root.path()).filePath("chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    for (const char* title : {"..", "../../x", "..\\..\\x", "/etc/passwd", "C:\\Windows\\x", "a/../..",
                              " .. ", "\x01\x1f", "con:", "?*|<>\""}) {
        SCOPED_TRACE(title);
        const Note n = noteTitled(QString::fromUtf8(title));
        // Each name is really created on disk, since a name without separators could still be one
        // the file system refuses.
        for (const QString& name : {playbackWavName(n), exportedAudioName(n), exportedDocumentName(n)}) {
            EXPECT_FALSE(name.contains('/') || name.contains('\\') || name.contains(':'))
                << name.toStdString();
            QFile file(QDir(chosen).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
            file.close();
            EXPECT_EQ(QFileInfo(file).absolutePath(), chosen);
            file.remove();
        }
    }
    // A name that climbed one level up would have left a file beside the chosen folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList("chosen"));
}
