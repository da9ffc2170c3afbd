// Converting raw recordings to WAV files.
#include "notes/notes_fixture.h"

#include "pcm_to_wav.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

using namespace lingora;
using lingora::test::NotesLog;
using lingora::test::NotesTest;

namespace {

// The low byte of i * 7 repeats after 256 bytes, so i / 251 is added to shift the cycle: byte 0 is
// 0 but byte 256 is 1793 mod 256, which is 1. Pieces written twice, dropped or swapped therefore
// change the content and not just the length.
QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// A failed ASSERT returns from this helper only, and the calling test runs on. The file is closed
// when f goes out of scope, so the bytes are on their way to the file before the caller uses the
// path.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened and an empty one both give an empty array, so a test that must tell
// them apart also checks the size or whether the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Both paths lie directly in the fixture's home folder. Neither file is created here: a test
// writes the input itself, or leaves it out to see what a missing one does.
class PcmToWavTest : public NotesTest {
  protected:
    QString pcm = QDir(home.path()).filePath("in.pcm");
    QString wav = QDir(home.path()).filePath("out.wav");
};

TEST_F(PcmToWavTest, HeaderStatesTheRawLengthAndTheBytesFollowUnchanged) {
    // Below, exactly at and across the piece size; odd lengths are kept as they are.
    for (qint64 size :
         {qint64(32'000), qint64(0), qint64(1), PcmToWav::pieceSize, 3 * PcmToWav::pieceSize + 1}) {
        SCOPED_TRACE(size);
        const QByteArray raw = pattern(size);
        writeFile(pcm, raw);
        // The same output path is used on each turn, so from the second size on the conversion
        // also has to replace the previous WAV file, which is longer when 0 follows 32,000.
        await(PcmToWav::convertPcmToWavFile(pcm, wav));
        const QByteArray out = readAll(wav);
        ASSERT_EQ(out.size(), size + 44);
        // The header in the file must be the one wavHeader builds, and HeaderBytesFor32000 pins
        // that one byte by byte.
        EXPECT_EQ(out.left(44), PcmToWav::wavHeader(quint32(size)));
        // The RIFF length counts what follows its own first 8 bytes: 44 - 8 = 36 header bytes plus
        // the audio, so 32,036 for 32,000 bytes. The length at offset 40 counts the audio alone.
        EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 4), size + 36);
        EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 40), size);
        EXPECT_EQ(out.mid(44), raw);
    }
}

TEST_F(PcmToWavTest, HeaderBytesFor32000) {
    // Numbers are little-endian: 32,036 is 0x7d24 and is written 24 7d 00 00. The byte rate is
    // 16,000 samples of 2 bytes, which happens to equal the audio length used here.
    const QByteArray expected = QByteArray::fromHex("52494646247d0000" // "RIFF", 32036
                                                    "57415645666d7420" // "WAVE", "fmt "
                                                    "1000000001000100" // 16, PCM, mono
                                                    "803e0000007d0000" // 16000 Hz, 32000 bytes/s
                                                    "02001000"         // block 2, 16 bits
                                                    "64617461007d0000" // "data", 32000
    );
    EXPECT_EQ(PcmToWav::wavHeader(32'000), expected);
}

TEST_F(PcmToWavTest, ReplacesAnExistingWavFile) {
    // The old file is far longer than the new one, so a conversion that wrote over its start
    // without cutting it would leave more than 10 + 44 = 54 bytes.
    writeFile(wav, pattern(100'000));
    writeFile(pcm, pattern(10));
    await(PcmToWav::convertPcmToWavFile(pcm, wav));
    EXPECT_EQ(readAll(wav).size(), 54);
}

TEST_F(PcmToWavTest, MissingRawFileCreatesNothing) {
    NotesLog log;
    // A missing recording is not an error: the conversion ends normally and tells of it in the log
    // alone, after the line that names both paths.
    await(PcmToWav::convertPcmToWavFile(pcm, wav));
    EXPECT_FALSE(QFile::exists(wav));
    EXPECT_EQ(log.lines, QStringList({"pcm " + pcm + " -> " + wav, "音频文件不存在：" + pcm}));
}

TEST_F(PcmToWavTest, UnwritableTargetIsAnErrorAndLeavesNoFile) {
    writeFile(pcm, pattern(100));
    // The parent folder does not exist, and the conversion is expected to fail instead of creating
    // it.
    const QString target = QDir(home.path()).filePath("missing/out.wav");
    EXPECT_TRUE(failure(PcmToWav::convertPcmToWavFile(pcm, target)).startsWith("Error: cannot write "));
    EXPECT_FALSE(QFile::exists(target));

    // A folder stands in for the input: it exists, unlike in the missing-file test, but cannot be
    // read as a recording, so this has to fail and leave no output.
    ASSERT_TRUE(QDir().mkpath(pcm + ".d"));
    EXPECT_TRUE(failure(PcmToWav::convertPcmToWavFile(pcm + ".d", wav)).startsWith("Error: "));
    EXPECT_FALSE(QFile::exists(wav));
}

TEST_F(PcmToWavTest, OutputThatARenameMustNotReplaceIsRefusedAndLeftAsItIs) {
    namespace fs = std::filesystem;
    const QString other = QDir(home.path()).filePath("other.wav");
    struct Case {
        const char* name;
        // Called after the clean-up of its turn and after the recording is written, because a hard
        // link can only be made to a file that already exists.
        std::function<QString()> makeOutput;
        const char* message;
    };
    const Case cases[] = {
        {"the input itself", [&] { return pcm; }, "is the recording"},
        {"a symbolic link to the input",
         [&] {
             fs::create_symlink(pcm.toStdString(), wav.toStdString());
             return wav;
         },
         "is the recording"},
        {"a hard link to the input",
         [&] {
             fs::create_hard_link(pcm.toStdString(), wav.toStdString());
             return wav;
         },
         "is the recording"},
        {"a named pipe",
         [&] {
             EXPECT_EQ(::mkfifo(wav.toUtf8().constData(), 0600), 0);
             return wav;
         },
         "is not a regular file"},
        {"a folder",
         [&] {
             QDir().mkpath(wav);
             return wav;
         },
         "is not a regular file"},
        {"a file with another hard link",
         [&] {
             writeFile(other, "RIFF kept");
             fs::create_hard_link(other.toStdString(), wav.toStdString());
             return wav;
         },
         "hard links"},
    };
    const QByteArray raw = pattern(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes a link, pipe or folder left by the previous turn, and a link without its
        // target. It has to come before the recording is written again, or the create calls would
        // find the name taken.
        fs::remove_all(wav.toStdString());
        QFile::remove(other);
        writeFile(pcm, raw);
        const QString output = c.makeOutput();
        // symlink_status looks at the link itself and not at what it points to, so a link replaced
        // by a regular file shows as a change of type.
        const fs::file_status before = fs::symlink_status(output.toStdString());

        EXPECT_THAT(failure(PcmToWav::convertPcmToWavFile(pcm, output)).toStdString(),
                    testing::AllOf(testing::StartsWith("Error: "), testing::HasSubstr(c.message)));
        EXPECT_EQ(readAll(pcm), raw) << "the recording was changed";
        const fs::file_status after = fs::symlink_status(output.toStdString());
        EXPECT_EQ(after.type(), before.type()) << "the output was replaced";
        // Only the last case creates this file. A link count of 2 proves the output is still the
        // same file under a second name; a rename over the output would have brought it down to 1.
        if (QFile::exists(other)) {
            EXPECT_EQ(readAll(other), "RIFF kept");
            EXPECT_EQ(fs::hard_link_count(other.toStdString()), 2u);
        }
        EXPECT_TRUE(QDir(home.path()).entryList({"*.wav.*"}, QDir::Files | QDir::Hidden).isEmpty())
            << "a temporary file was left behind";
    }
}
