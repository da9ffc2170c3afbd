// Appending a session's raw audio to its recording.
#include "notes/notes_fixture.h"

#include "file_util.h"
#include "private_mounts.h"
#include "recording_sink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace lingora;
using lingora::test::NotesTest;

// Mounts of this process's own, taken before any thread starts.
static const bool privateMounts = lingora::test::enterPrivateMountNamespace();

namespace {
// Reads through a handle of its own, so it sees what has reached the file and not what a sink
// still holds back. A missing file reads as empty.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class RecordingSinkTest : public NotesTest {};

TEST_F(RecordingSinkTest, ContinuedSessionsAppendAndANewRecordingOverwrites) {
    // The folder is absent at first, so the first sink has to create it.
    ASSERT_FALSE(QDir(FileUtil::recordingsDir()).exists());
    const QString path = *FileUtil::recordingPath("audio_1.pcm");
    {
        RecordingSink first("audio_1.pcm");
        EXPECT_EQ(first.path(), path);
        first.write("abc");
        first.flush();
        // The sink is still open here, so the bytes are visible because of flush and not because
        // of closing.
        EXPECT_EQ(contents(path), "abc");
    }
    {
        // The first sink is gone by now. Without a mode the file is continued, which gives "abc"
        // followed by "de".
        RecordingSink continued("audio_1.pcm");
        continued.write("de");
        continued.close();
    }
    EXPECT_EQ(contents(path), "abcde");

    // Overwrite has to empty the file too: writing over its start alone would leave "zbcde".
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
    // A folder takes the recording's name, so the name is accepted and it is the opening that
    // fails.
    ASSERT_TRUE(QDir().mkpath(QDir(FileUtil::recordingsDir()).filePath("audio_2.pcm")));
    try {
        RecordingSink sink("audio_2.pcm");
        ADD_FAILURE() << "opened a folder";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.text().startsWith("Error: cannot open ")) << e.text().toStdString();
    }
}

TEST_F(RecordingSinkTest, AFullDiskIsNamedWithTheSystemsReason) {
    // /dev/full refuses every write for lack of space, as a full disk does.
    ASSERT_TRUE(QDir().mkpath(FileUtil::recordingsDir()));
    // The link stands where the sink will open its file, so the writes go to the device.
    ASSERT_TRUE(QFile::link("/dev/full", *FileUtil::recordingPath("audio_3.pcm")));
    RecordingSink sink("audio_3.pcm");
    try {
        // The error may come from write or from flush, depending on what is held back, so both
        // calls are inside the try.
        sink.write(QByteArray(3200, 'x'));
        sink.flush();
        ADD_FAILURE() << "wrote to a full disk";
    } catch (const AppError& e) {
        EXPECT_TRUE(e.text().startsWith("磁盘空间不足（No space left on device）")) << e.text().toStdString();
    }
    EXPECT_TRUE(sink.diskFull());
}

TEST_F(RecordingSinkTest, ADiskThatFillsUpEndsTheRecordingOnAWholeChunk) {
    if (!privateMounts) GTEST_SKIP() << "no private mounts on this machine";
    const QString dir = FileUtil::recordingsDir();
    ASSERT_TRUE(test::mountSmallFileSystem(dir, 256 * 1024));
    // Declared before the sink and so destroyed after it: the recording is closed before its file
    // system is unmounted. It also runs when an assertion ends the test early.
    struct Unmount {
        QString dir;
        ~Unmount() { test::unmountOrRestore(dir); }
    } unmount{dir};

    RecordingSink sink("audio_4.pcm");
    // Not a divisor of the page size: the last write is first accepted in part.
    const QByteArray chunk(3000, 'x');
    qint64 written = 0;
    QString error;
    // 262,144 bytes have room for at most 87 chunks of 3,000, so the limit of 200 is not reached
    // unless the error fails to come.
    for (int i = 0; i < 200 && error.isEmpty(); ++i) {
        try {
            sink.write(chunk);
            // Skipped when write throws, so the total counts accepted chunks alone.
            written += chunk.size();
        } catch (const AppError& e) {
            error = e.text();
        }
    }
    EXPECT_TRUE(error.startsWith("磁盘空间不足（No space left on device）")) << error.toStdString();
    EXPECT_FALSE(error.contains("Unknown error"));
    EXPECT_TRUE(sink.diskFull());
    EXPECT_GT(written, 0);
    // The size equals the accepted chunks, so the part of the failed chunk that did reach the disk
    // has been cut off again.
    EXPECT_EQ(QFileInfo(sink.path()).size(), written);
}
