// lingora-cli as its users run it: a child process in the test's own home, against voxilo-server.
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include "audio_frames.h"
#include "ima_adpcm.h"
#include "paths.h"
#include "pcm_to_wav.h"
#include "storage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtEndian>

#include <cmath>

using namespace lingora;

namespace {

struct CliResult {
    int exitCode = -1; // -1 when it did not finish in time
    QByteArray out;
    QByteArray err;
};

// Runs lingora-cli with the environment of this process: the test's home and the server's settings.
CliResult runCli(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 60'000) {
    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), args);
    if (!cli.waitForStarted()) return {};
    cli.write(input);
    cli.closeWriteChannel();
    CliResult result;
    if (cli.waitForFinished(timeoutMs) && cli.exitStatus() == QProcess::NormalExit)
        result.exitCode = cli.exitCode();
    else
        cli.kill();
    cli.waitForFinished();
    result.out = cli.readAllStandardOutput();
    result.err = cli.readAllStandardError();
    return result;
}

QByteArray tonePcm(int ms) {
    QByteArray pcm(ms * 32, Qt::Uninitialized);
    for (int i = 0; i < ms * 16; ++i)
        qToLittleEndian(qint16(6000 * std::sin(2 * M_PI * 220 * i / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

QJsonObject preferencesOnDisk() {
    QFile f(paths::preferencesFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class CliTest : public lingora::test::RuntimeTest {};

TEST_F(CliTest, FrameSplitsAudioTooLongForOneFrame) {
    const QByteArray pcm = tonePcm(9375); // 300,000 bytes: more than one length prefix can announce
    const CliResult r = runCli({"frame"}, pcm);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    qsizetype at = 0;
    QList<qsizetype> samples;
    while (at < r.out.size())
        samples << qsizetype(ImaAdpcmCodec::decode(takeFrame(r.out, at)).size());
    EXPECT_EQ(samples, QList<qsizetype>({maxFrameSamples, 150'000 - maxFrameSamples}));
}

TEST_F(CliTest, StreamLineAndModeApplyToThatRunOnly) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    Runtime::storage().setEndpoint("127.0.0.1:1");
    Runtime::storage().setMode("quic");

    const QString wav = QDir(home.path()).filePath("speech.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray pcm = tonePcm(2000);
    file.write(PcmToWav::wavHeader(quint32(pcm.size())) + pcm);
    file.close();

    const QString line = QStringLiteral("127.0.0.1:%1").arg(server.streamPort());
    const CliResult r = runCli({"stream", "--input", wav, "--line", line, "--mode", "tcp"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray connected =
        QJsonDocument(QJsonObject{{"event", "connected"}, {"endpoint", line}, {"mode", "tcp"}})
            .toJson(QJsonDocument::Compact);
    EXPECT_TRUE(r.out.split('\n').contains(connected)) << r.out.toStdString();

    const QJsonObject stored = preferencesOnDisk();
    EXPECT_EQ(stored.value("endpoint").toString(), "127.0.0.1:1");
    EXPECT_EQ(stored.value("line_mode").toString(), "quic");
}

TEST_F(CliTest, NotesListLeavesTranscriptsOut) {
    const QString transcript = QDir(home.path()).filePath("transcript.json");
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"([{"section":1,"duration":0,"audio_start":null,"original":")" + QByteArray(100'000, 'w') +
               R"(","translation":null}])");
    file.close();
    ASSERT_EQ(runCli({"notes", "add", "talk", transcript}).exitCode, 0);

    const CliResult r = runCli({"notes", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject listed = QJsonDocument::fromJson(r.out.trimmed()).object();
    EXPECT_EQ(listed.value("title").toString(), "talk");
    EXPECT_EQ(listed.keys(), QStringList({"audio", "create_at", "duration", "id", "title"}));
    EXPECT_LT(r.out.size(), 1000);
}
