// Appending a session's raw audio to its recording.
#include "notes/notes_fixture.h"

#include "file_util.h"
#include "recording_sink.h"

#include <QDir>
#include <QFile>

using namespace lingora;
using lingora::test::NotesTest;

namespace {
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class RecordingSinkTest : public NotesTest {};

TEST_F(RecordingSinkTest, ContinuedSessionsAppendAndANewRecordingOverwrites) {
    ASSERT_FALSE(QDir(FileUtil::recordingsDir()).exists());
    const QString path = *FileUtil::recordingPath("audio_1.pcm");
    {
        RecordingSink first("audio_1.pcm");
        EXPECT_EQ(first.path(), path);
        first.write("abc");
        first.flush();
        EXPECT_EQ(contents(path), "abc");
    }
    {
        RecordingSink continued("audio_1.pcm");
        continued.write("de");
        continued.close();
    }
    EXPECT_EQ(contents(path), "abcde");

    RecordingSink fresh("audio_1.pcm", RecordingSink::Mode::Overwrite);
    fresh.write("z");
    fresh.flush();
    EXPECT_EQ(contents(path), "z");
}

TEST_F(RecordingSinkTest, RefusesNamesThatLeaveTheFolder) {
    for (const char* name : {"../escape.pcm", "", "a/b.pcm"}) {
        EXPECT_THROW(RecordingSink{QString::fromUtf8(name)}, AppError) << name;
    }
    EXPECT_FALSE(QFile::exists(QDir(FileUtil::recordingsDir()).filePath("../escape.pcm")));
}

TEST_F(RecordingSinkTest, UnopenableFileIsAnError) {
    ASSERT_TRUE(QDir().mkpath(QDir(FileUtil::recordingsDir()).filePath("audio_2.pcm")));
    try {
        RecordingSink sink("audio_2.pcm");
        ADD_FAILURE() << "opened a folder";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.text().startsWith("Error: cannot open ")) << e.text().toStdString();
    }
}
