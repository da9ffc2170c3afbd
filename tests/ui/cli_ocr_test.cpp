// lingora-cli ocr as its users run it: a child process in the test's own home, the picture read
// on this machine, the translation from voxilo-server's test engine. (A GUI test binary: the test
// prints its pictures with Qt's fonts.)
#include "printed_page.h"
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

using namespace lingora;

namespace {

// exitCode keeps its -1 unless the child ends normally, so a failed start, a crash or a timeout
// can't match the 0, 1 or 2 the tests expect.
struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

CliResult runCli(const QStringList& args) {
    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), args);
    CliResult r;
    // waitForFinished also returns false when the program could not be started, so a wrong path
    // ends in the same branch as a run over 90 seconds.
    if (cli.waitForFinished(90'000) && cli.exitStatus() == QProcess::NormalExit)
        r.exitCode = cli.exitCode();
    else
        cli.kill();
    // After kill() this waits for the child to be gone before its output is read; after a normal
    // exit it returns at once.
    cli.waitForFinished();
    r.out = cli.readAllStandardOutput();
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// ASSERT_TRUE returns from the enclosing function, which must therefore be void. A failed open
// leaves only this helper: the test is marked failed but goes on. The file is closed, and so
// flushed, on return, before any child reads it.
void save(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// PNG's chunk checksum (CRC-32, ISO 3309).
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: 0x89 would widen to 0xffffff89 and disturb the
        // upper 24 bits.
        crc ^= quint8(byte);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header announces width × height pixels: tiny on disk, huge once decoded. (The
// decoder reads the chunks up to the first image data before it tells the size.)
QByteArray pngAnnouncing(quint32 width, quint32 height) {
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        char length[4], crc[4];
        // The length counts the data alone, while the checksum covers type and data but not the
        // length.
        qToBigEndian(quint32(data.size()), length);
        qToBigEndian(crc32(type + data), crc);
        return QByteArray(length, 4) + type + data + QByteArray(crc, 4);
    };
    char size[8];
    qToBigEndian(width, size);
    qToBigEndian(height, size + 4);
    // The explicit sizes here and below keep the zero bytes; without them the literal would end at
    // its first NUL.
    const QByteArray header = QByteArray(size, 8) + QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
}

} // namespace

class CliOcrTest : public lingora::test::RuntimeTest {};

TEST_F(CliOcrTest, BadPicturesAreRefusedWithTheReason) {
    const QDir dir(home.path());
    save(dir.filePath("notes.png"), "these are not the bytes of a picture");
    save(dir.filePath("huge.png"), pngAnnouncing(20000, 20000));
    // Zero bytes are written but the file exists, which sets this case apart from missing.png,
    // which is never saved.
    save(dir.filePath("empty.png"), {});
    struct Case {
        QStringList args;
        int exitCode;
        QString error;
    };
    // Exit code 1 goes with a bad picture, 2 with a bad command line. The last case has both
    // faults and expects 2, so the argument error must win.
    const Case cases[] = {
        {{"ocr", dir.filePath("missing.png")}, 1, "找不到图片"},
        {{"ocr", dir.path()}, 1, "不是图片文件"},
        {{"ocr", dir.filePath("notes.png")}, 1, "图片无法识别"},
        {{"ocr", dir.filePath("empty.png")}, 1, "图片是空的"},
        {{"ocr", dir.filePath("huge.png")}, 1, "图片太大（20000 × 20000 像素）"},
        {{"ocr"}, 2, "usage: lingora-cli ocr IMAGE [--to LANG]"},
        {{"ocr", dir.filePath("notes.png"), "--frobnicate"}, 2, "unexpected argument --frobnicate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.error)) << r.err.toStdString();
        // A refusal leaves standard output empty, so a caller parsing it never meets half a
        // result.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

TEST_F(CliOcrTest, TwoPrintedLinesComeWithBoxesAndTranslations) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QString picture = QDir(home.path()).filePath("page.png");
    save(picture, test::printedPage({"SEVEN BLUE HORSES", "A RED RIVER"}));

    const CliResult r = runCli({"ocr", picture, "--to", "es"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    // Output that isn't JSON gives an empty object here, so the checks below fail instead of
    // crashing.
    const QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o.value("width").toInt(), 900);
    EXPECT_EQ(o.value("target").toString(), "es");
    const QJsonArray lines = o.value("lines").toArray();
    // This must be an ASSERT, since the lines below index entries 0 and 1.
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_EQ(lines[0].toObject().value("text").toString(), "SEVEN BLUE HORSES");
    EXPECT_EQ(lines[1].toObject().value("text").toString(), "A RED RIVER");
    const QJsonObject first = lines[0].toObject().value("box").toObject();
    const QJsonObject second = lines[1].toObject().value("box").toObject();
    EXPECT_GT(first.value("width").toInt(), 300);
    EXPECT_GT(first.value("height").toInt(), 20);
    // The first box must end at or above the top of the second: with y 40 and height 50, the
    // second may start at 90 but not at 89.
    EXPECT_LE(first.value("y").toInt() + first.value("height").toInt(), second.value("y").toInt());
    for (const auto& line : lines) {
        EXPECT_TRUE(line.toObject().value("translation").isString()) << r.out.toStdString();
        EXPECT_FALSE(line.toObject().value("translation").toString().isEmpty()) << r.out.toStdString();
    }
    EXPECT_FALSE(o.contains("translationError"));
}
