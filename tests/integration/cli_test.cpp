// lingora-cli as its users run it: a child process in the test's own home, against voxilo-server.
#include "private_postgres.h"
#include "test_support.h"
#include "voxilo_server_fixture.h"

#include "audio_frames.h"
#include "ima_adpcm.h"
#include "paths.h"
#include "pcm_to_wav.h"
#include "settings.h"
#include "storage.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QtEndian>

#include <cmath>
#include <functional>

using namespace lingora;

namespace {

// Runs the command-line program as a child process and judges it by its exit code, the JSON events
// it prints and the files it leaves behind. Runs that need no interference go through runCli,
// which blocks until the child ends; tests that act mid-run hold their own QProcess and keep
// appending its output to one buffer, which eventsOf then searches. A child copies this process's
// environment when it starts, so servers and variables have to be set up first. The longer
// transcription tests finish by comparing the saved recording with the input, sample for sample.
struct CliResult {
    int exitCode = -1; // -1 when it did not finish in time
    QByteArray out;
    QByteArray err;
};

// Runs lingora-cli with the environment of this process: the test's home and the server's settings.
CliResult runCli(const QStringList& args, const QByteArray& input = {}, int timeoutMs = 60'000) {
    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), args);
    // A program that cannot be started gives the default result: exit code -1 and no output.
    if (!cli.waitForStarted()) return {};
    cli.write(input);
    // Signals end of input; commands such as frame read until then and would otherwise run into
    // the timeout.
    cli.closeWriteChannel();
    CliResult result;
    // A crash counts as a failure as well: without a normal exit the code stays -1.
    if (cli.waitForFinished(timeoutMs) && cli.exitStatus() == QProcess::NormalExit)
        result.exitCode = cli.exitCode();
    else
        cli.kill();
    // After a kill this waits for the process to be gone, so that the output read below is
    // complete.
    cli.waitForFinished();
    result.out = cli.readAllStandardOutput();
    result.err = cli.readAllStandardError();
    return result;
}

// A 220 Hz sine as 16-bit little-endian mono at 16 kHz: 16 samples, so 32 bytes, per millisecond.
// 1000 ms gives 32,000 bytes.
QByteArray tonePcm(int ms) {
    QByteArray pcm(ms * 32, Qt::Uninitialized);
    for (int i = 0; i < ms * 16; ++i)
        qToLittleEndian(qint16(6000 * std::sin(2 * M_PI * 220 * i / 16000.0)), pcm.data() + 2 * i);
    return pcm;
}

// Gives an empty object when the file is missing or does not parse, so the comparisons on its
// values then fail.
QJsonObject preferencesOnDisk() {
    QFile f(paths::preferencesFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

// Adds nothing to the runtime fixture; tests that need input files put them in its `home`.
class CliTest : public lingora::test::RuntimeTest {};

TEST_F(CliTest, FrameSplitsAudioTooLongForOneFrame) {
    const QByteArray pcm = tonePcm(9375); // 300,000 bytes: more than one length prefix can announce
    const CliResult r = runCli({"frame"}, pcm);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    qsizetype at = 0;
    QList<qsizetype> samples;
    // The loop relies on takeFrame moving `at` past the frame it returns. The 150,000 samples must
    // come back as one full frame and one with the remainder.
    while (at < r.out.size())
        samples << qsizetype(ImaAdpcmCodec::decode(takeFrame(r.out, at)).size());
    EXPECT_EQ(samples, QList<qsizetype>({maxFrameSamples, 150'000 - maxFrameSamples}));
}

TEST_F(CliTest, StreamLineAndModeApplyToThatRunOnly) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // Stored values that the runs must override: an endpoint other than the server's, and a mode
    // that differs from the first run's. They also serve as the expected file contents at the end.
    Settings::storage().setEndpoint("127.0.0.1:1");
    Settings::storage().setMode("quic");

    const QString wav = QDir(home.path()).filePath("speech.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray pcm = tonePcm(2000);
    file.write(PcmToWav::wavHeader(quint32(pcm.size())) + pcm);
    // Closing flushes the data, so the child sees the whole file.
    file.close();

    // The line serves the stream on gRPC and over QUIC; each run ends on the transport its mode asks for.
    const QString line = QStringLiteral("127.0.0.1:%1").arg(server.streamPort());
    const std::pair<const char*, const char*> modes[] = {{"tcp", "gRPC"}, {"quic", "QUIC"}};
    for (const auto& [mode, transport] : modes) {
        SCOPED_TRACE(mode);
        const CliResult r = runCli({"stream", "--input", wav, "--line", line, "--mode", mode});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // QJsonObject keeps its keys sorted, so the compact text is predictable and can be
        // compared as a whole line; an extra key in the event would fail the test.
        const QByteArray connected = QJsonDocument(QJsonObject{{"event", "connected"},
                                                               {"endpoint", line},
                                                               {"mode", mode},
                                                               {"transport", transport}})
                                         .toJson(QJsonDocument::Compact);
        EXPECT_TRUE(r.out.split('\n').contains(connected)) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(R"("event":"response")")) << r.out.toStdString();
    }

    // Read from the file and not through Settings, because the child is another process and values
    // held in this one would not show what it wrote.
    const QJsonObject stored = preferencesOnDisk();
    EXPECT_EQ(stored.value("endpoint").toString(), "127.0.0.1:1");
    EXPECT_EQ(stored.value("line_mode").toString(), "quic");
}

TEST_F(CliTest, TheProcessKeepsTheProgramsNameAfterItsRestart) {
    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), {"frame"}); // runs until its input ends
    ASSERT_TRUE(cli.waitForStarted());
    const QString proc = QStringLiteral("/proc/%1/").arg(cli.processId());
    // Opens the file anew on each call, since its content changes when the process executes itself
    // again. An unreadable file gives an empty array, and the wait goes on.
    const auto read = [&](const char* name) {
        QFile f(proc + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Once it runs with the tuned allocator settings, it has started itself again.
    const bool restarted =
        test::waitUntil([&] { return read("environ").contains("glibc.malloc.tcache_count=0"); });
    // Must be read before the input is closed: frame then ends and its /proc entry disappears.
    const QByteArray name = read("comm");
    cli.closeWriteChannel();
    cli.waitForFinished();
    // Asserted only after the child has been ended, so that a failure does not leave it running.
    ASSERT_TRUE(restarted);
    // The kernel takes this name from the file that was executed and adds the newline; a restart
    // through a link such as /proc/self/exe would show "exe" instead.
    EXPECT_EQ(name, "lingora-cli\n");
}

// The peak resident memory of a running process, in bytes; -1 when it cannot be read.
qint64 peakResidentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The kernel reports kB: "VmHWM: 5120 kB" yields 5120 * 1024 = 5,242,880.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

TEST_F(CliTest, StreamAndTranscribeReadAHugeWavPieceByPiece) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // 768 MiB of audio (a sparse file: no disk space taken), far more than either run may hold.
    constexpr qint64 audioBytes = 768LL << 20;
    const QString wav = QDir(home.path()).filePath("long.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PcmToWav::wavHeader(quint32(audioBytes)));
    // The 44 bytes are the header just written; the extension behind it reads as zeros, which is
    // silence.
    ASSERT_TRUE(file.resize(44 + audioBytes));
    file.close();

    const QString line = QStringLiteral("127.0.0.1:%1").arg(server.streamPort());
    // Only stream is given a line; transcribe finds the server through the settings in the
    // environment.
    const QStringList runs[] = {{"stream", "--input", wav, "--line", line, "--mode", "tcp"},
                                {"transcribe", "--input", wav, "--fast", "--no-translate"}};
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.first().toStdString());
        QProcess cli;
        cli.start(QStringLiteral(LINGORA_CLI_PATH), args);
        ASSERT_TRUE(cli.waitForStarted());
        QByteArray out;
        // Connected and sending: by then a whole-file read would have happened.
        const bool sending = test::waitUntil(
            [&] {
                out += cli.readAllStandardOutput();
                // The process must still be running, because its memory figures vanish from /proc
                // with it.
                return out.contains("\"connected\"") && cli.state() == QProcess::Running;
            },
            30'000);
        // A high-water mark, so a large buffer that was already freed still counts. It has to be
        // read before the kill.
        const qint64 peak = peakResidentBytes(cli.processId());
        cli.kill();
        cli.waitForFinished();
        ASSERT_TRUE(sending) << out.toStdString() << cli.readAllStandardError().toStdString();
        ASSERT_GT(peak, 0);
        // 256 MiB is a third of the audio, so holding the whole file in memory cannot pass.
        EXPECT_LT(peak, 256LL << 20) << "peak resident memory " << peak;
    }
}

// A file sent faster than real time: the run ends only once the server has answered all of its
// audio, however late the answers come, on either transport.
TEST_F(CliTest, StreamWaitsUntilTheServerHasAnsweredAllTheAudio) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QString wav = QDir(home.path()).filePath("tone.wav");
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray pcm = tonePcm(3000); // the script recogniser's twelve words
    file.write(PcmToWav::wavHeader(quint32(pcm.size())) + pcm);
    file.close();

    const QString line = QStringLiteral("127.0.0.1:%1").arg(server.streamPort());
    // The server names its faults by method; the stream over QUIC has the same name with a "quic:"
    // prefix, so each transport is delayed separately.
    const std::pair<const char*, const char*> cases[] = {
        {"tcp", "/voxilo.VoxiloToText/StreamingRecognize"},
        {"quic", "quic:/voxilo.VoxiloToText/StreamingRecognize"}};
    for (const auto& [mode, method] : cases) {
        SCOPED_TRACE(mode);
        // Clears the delay of the previous round, leaving only the one under test.
        ASSERT_TRUE(server.resetFaults());
        // Every answer 4 s late: longer than the client used to wait after its last audio.
        ASSERT_TRUE(server.setFault({{"method", method}, {"delayMs", 4000}}));
        const CliResult r = runCli({"stream", "--input", wav, "--line", line, "--mode", mode});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        int words = 0;
        for (const QByteArray& out : r.out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(out).object();
            // Responses whose end is -1 are left out of the count. A response without the field
            // would be counted, since toInt then gives 0.
            if (event.value("event") == "response" && event.value("end").toInt() != -1) ++words;
        }
        EXPECT_EQ(words, 12) << r.out.toStdString();
        // "closed" must be the very last event, so no answer may trail behind it.
        EXPECT_TRUE(r.out.trimmed().endsWith(R"({"event":"closed"})")) << r.out.toStdString();
    }
}

// lines measures the server's lines by QUIC handshakes with --quic, by TCP connect without it, and
// by TCP connect when the lines do not answer over QUIC.
TEST_F(CliTest, LinesAreMeasuredOverQuicOrTcp) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    struct Case {
        QStringList args;
        bool dropQuic;
        const char* protocol;
    };
    // The third case asks for QUIC but expects TCP: with the packets dropped, the handshakes get
    // no answer.
    const Case cases[] = {
        {{"lines", "--quic"}, false, "QUIC"},
        {{"lines"}, false, "TCP"},
        {{"lines", "--quic"}, true, "TCP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + (c.dropQuic ? " (QUIC dropped)" : ""));
        // Faults outlive a single run, so each case starts from a server without them.
        ASSERT_TRUE(server.resetFaults());
        if (c.dropQuic)
            ASSERT_TRUE(server.setFault(
                {{"method", "quic:/voxilo.VoxiloToText/StreamingRecognize"}, {"dropPackets", true}}));
        const CliResult r = runCli(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        EXPECT_EQ(lines.size(), 5) << r.out.toStdString();
        for (const QByteArray& line : lines) {
            // Matches just the common part of the address, as the lines may sit on different
            // loopback addresses.
            EXPECT_TRUE(line.startsWith("Endpoint: 127.0.0.")) << line.toStdString();
            EXPECT_TRUE(line.endsWith(QByteArray("Protocol: ") + c.protocol)) << line.toStdString();
        }
    }
}

TEST_F(CliTest, NotesListLeavesTranscriptsOut) {
    const QString transcript = QDir(home.path()).filePath("transcript.json");
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text alone is 100,000 characters, so a listing that carried it would break the limit of
    // 1000 bytes below.
    file.write(R"([{"section":1,"duration":0,"audio_start":null,"original":")" + QByteArray(100'000, 'w') +
               R"(","translation":null}])");
    file.close();
    ASSERT_EQ(runCli({"notes", "add", "talk", transcript}).exitCode, 0);

    const CliResult r = runCli({"notes", "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Parses only if the output is a single JSON object, which also shows that exactly one note is
    // listed.
    const QJsonObject listed = QJsonDocument::fromJson(r.out.trimmed()).object();
    EXPECT_EQ(listed.value("title").toString(), "talk");
    // keys() is sorted, and comparing the full list makes any additional field fail, not just the
    // transcript.
    EXPECT_EQ(listed.keys(), QStringList({"audio", "create_at", "duration", "id", "title"}));
    EXPECT_LT(r.out.size(), 1000);
}

namespace {

// Uses one fixed name, so a second call in the same folder replaces the first file. If the file
// cannot be opened the path is still returned, and the failure shows up in the run that reads it.
QString writeWav(const QString& dir, const QByteArray& pcm) {
    const QString wav = QDir(dir).filePath("input.wav");
    QFile file(wav);
    if (file.open(QIODevice::WriteOnly)) file.write(PcmToWav::wavHeader(quint32(pcm.size())) + pcm);
    return wav;
}

QList<QJsonObject> eventsOf(const QByteArray& out, const QString& name) {
    QList<QJsonObject> found;
    for (const QByteArray& line : out.split('\n')) {
        // Lines that are not complete JSON objects become empty ones and match no event name. This
        // lets callers pass a buffer that ends in the middle of a line, or one with the plain note
        // id in it.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value("event").toString() == name) found << o;
    }
    return found;
}

// The recording of a saved note, as lingora-cli pcm2wav turns it into a WAV file: its samples.
QByteArray savedRecording(const QString& home, const QByteArray& out) {
    // The last line a transcribe run prints is the id of the note it saved, so the output must
    // have been read to its end before this is called.
    const QByteArray id = out.trimmed().split('\n').last();
    const CliResult shown = runCli({"notes", "show", QString::fromLatin1(id)});
    const QString audio = QJsonDocument::fromJson(shown.out).object().value("audio").toString();
    const QString wav = QDir(home).filePath("saved.wav");
    // Any failed step returns an empty array, which cannot equal the non-empty input the callers
    // compare with.
    if (audio.isEmpty() || runCli({"pcm2wav", paths::recordingsDir() + "/" + audio, wav}).exitCode != 0)
        return {};
    QFile f(wav);
    // Skips the 44-byte WAV header, leaving the bare samples.
    return f.open(QIODevice::ReadOnly) ? f.readAll().mid(44) : QByteArray();
}

} // namespace

TEST_F(CliTest, TranscribeRunsAWholeSessionAndSavesEverySample) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // 128,000 + 3,201 = 131,201 bytes, so the last byte is half a sample.
    const QByteArray pcm = tonePcm(4000) + QByteArray(3201, '\x01'); // odd-sized tail included
    const QString wav = writeWav(home.path(), pcm);

    const CliResult r = runCli({"transcribe", "--input", wav, "--fast"}, {}, 90'000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_FALSE(eventsOf(r.out, "section").isEmpty()) << r.out.toStdString();
    EXPECT_FALSE(eventsOf(r.out, "translation").isEmpty()) << r.out.toStdString();
    ASSERT_EQ(eventsOf(r.out, "saved").size(), 1);
    // Clearing the lowest bit rounds 131,201 down to 131,200: the lone half sample is dropped,
    // every whole one must be there.
    EXPECT_EQ(savedRecording(home.path(), r.out), pcm.left(pcm.size() & ~1));

    const CliResult listed = runCli({"notes", "list"});
    // No title was given, so the note carries the program's default one.
    EXPECT_TRUE(listed.out.contains("未命名")) << listed.out.toStdString();

    // Refused before anything connects.
    const CliResult bad = runCli({"transcribe", "--input", QDir(home.path()).filePath("missing.wav")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_FALSE(bad.err.isEmpty());
}

TEST_F(CliTest, TranscribeKeepsRecordingThroughAServerRestart) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    const QByteArray pcm = tonePcm(9000);
    const QString wav = writeWav(home.path(), pcm);

    QProcess cli;
    // Without --fast the nine seconds of audio are sent at their own pace, leaving time to stop
    // the server while the session runs.
    cli.start(QStringLiteral(LINGORA_CLI_PATH), {"transcribe", "--input", wav});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    const auto readUntil = [&](const QByteArray& needle, int limitMs) {
        return test::waitUntil(
            [&] {
                out += cli.readAllStandardOutput();
                return out.contains(needle);
            },
            limitMs);
    };
    ASSERT_TRUE(readUntil("\"section\"", 20'000)) << out.toStdString();
    server.stop();
    ASSERT_TRUE(readUntil("\"disconnected\"", 20'000)) << out.toStdString();
    ASSERT_TRUE(server.restart()) << server.lastError().toStdString();
    // Marks where the output stood after the restart, so that text recognised before the outage
    // cannot satisfy the check below.
    const qsizetype before = out.size();
    ASSERT_TRUE(readUntil("\"connected\"", 20'000)) << out.toStdString();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            out += cli.readAllStandardOutput();
            return eventsOf(out.mid(before), "section").size() > 0;
        },
        20'000))
        << "no text after the reconnection: " << out.toStdString();
    ASSERT_TRUE(cli.waitForFinished(60'000));
    // Collects what was printed after the last poll, including the note id that savedRecording
    // needs.
    out += cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // Equality covers the outage as well: audio that arrived while no server was there must be in
    // the recording.
    EXPECT_EQ(savedRecording(home.path(), out), pcm);
}

// A line whose QUIC side stops answering mid-session: the watchdog finds the adopted session dead, the
// next probe fails and the session goes on over gRPC without losing a sample.
TEST_F(CliTest, TranscribeOverQuicMovesToGrpcWhenTheLineDropsItsUdp) {
    test::VoxiloServerFixture server;
    ASSERT_TRUE(server.start()) << server.lastError().toStdString();
    // Long enough that audio is still coming in while the client notices the silence, probes the
    // line and switches.
    const QByteArray pcm = tonePcm(24'000);
    const QString wav = writeWav(home.path(), pcm);

    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), {"transcribe", "--input", wav});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    const auto readUntil = [&](const std::function<bool()>& done, int limitMs) {
        return test::waitUntil(
            [&] {
                out += cli.readAllStandardOutput();
                return done();
            },
            limitMs);
    };
    const auto connectedOver = [&](const QString& mode) {
        for (const QJsonObject& e : eventsOf(out, "connected"))
            if (e.value("mode").toString() == mode) return true;
        return false;
    };
    // Waits for text as well as for the connection, so the fault hits a session that is already in
    // use.
    ASSERT_TRUE(
        readUntil([&] { return connectedOver("quic") && !eventsOf(out, "section").isEmpty(); }, 20'000))
        << out.toStdString();
    // Dropped packets produce no error and no close, so the client can tell only from the lack of
    // answers.
    ASSERT_TRUE(
        server.setFault({{"method", "quic:/voxilo.VoxiloToText/StreamingRecognize"}, {"dropPackets", true}}));
    // "tcp" is the mode name under which the program reports gRPC.
    ASSERT_TRUE(readUntil([&] { return connectedOver("tcp"); }, 25'000)) << out.toStdString();
    const qsizetype before = out.size();
    ASSERT_TRUE(readUntil([&] { return !eventsOf(out.mid(before), "section").isEmpty(); }, 20'000))
        << "no text over gRPC: " << out.toStdString();
    ASSERT_TRUE(cli.waitForFinished(60'000));
    out += cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(savedRecording(home.path(), out), pcm);
}

// Two replicas on one PostgreSQL store, each named by the configuration both serve: the session
// runs on one of them; that replica is killed mid-session and the session goes on on the other line,
// every sample of the input in the saved recording.
TEST_F(CliTest, TranscribeSurvivesTheDeathOfTheReplicaItIsOn) {
    QString why;
    // Without PostgreSQL programs on the machine there is nothing to run the shared store on, so
    // the test is skipped, not failed.
    if (test::PrivatePostgres::binaryFolder(&why).isEmpty()) GTEST_SKIP() << why.toStdString();
    test::PrivatePostgres postgres;
    ASSERT_TRUE(postgres.start(&why)) << why.toStdString();
    ASSERT_TRUE(postgres.createDatabase(QStringLiteral("voxilo"), &why)) << why.toStdString();

    // Ports chosen first, so that the shared configuration can name both replicas.
    const auto freePort = [] {
        QTcpServer probe;
        // Port 0 lets the system pick a free port. The probe closes on return, which frees the
        // number for the replica to bind; 0 comes back if listening failed.
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : quint16(0);
    };
    const quint16 rpc[2] = {freePort(), freePort()};
    const quint16 lines[2] = {freePort(), freePort()};
    const QString configPath = QDir(home.path()).filePath("cluster.json");
    {
        // The enclosing block closes the file, and so flushes it, before a replica reads it.
        QFile config(configPath);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(
            QJsonDocument(QJsonObject{
                              {"store", postgres.url(QStringLiteral("voxilo"))},
                              {"rpcEndpoints", QJsonArray{QStringLiteral("127.0.0.1:%1").arg(rpc[0]),
                                                          QStringLiteral("127.0.0.1:%1").arg(rpc[1])}},
                              {"lines", QJsonArray{QStringLiteral("127.0.0.1:%1").arg(lines[0]),
                                                   QStringLiteral("127.0.0.2:%1").arg(lines[1])}},
                          })
                .toJson());
    }
    test::VoxiloServerFixture replicas[2];
    for (int i = 0; i < 2; ++i) {
        QStringList args = {"--config",      configPath,
                            "--rpc-port",    QString::number(rpc[i]),
                            "--stream-port", QString::number(lines[i])};
        // The second replica reuses the certificate and key of the first, so a client that trusts
        // the one certificate accepts both. Replica 0 therefore has to start first.
        if (i == 1)
            args << "--cert" << replicas[0].env("LINGORA_TRUSTED_CERT") << "--key"
                 << QDir(replicas[0].dataDir()).filePath("server.key");
        ASSERT_TRUE(replicas[i].start(args)) << replicas[i].lastError().toStdString();
    }
    // The client knows both, as the cluster's settings give them.
    qputenv("LINGORA_RPC_ENDPOINTS",
            QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(rpc[0]).arg(rpc[1]).toUtf8());
    qputenv("LINGORA_RECOGNITION_LINES",
            QStringLiteral("127.0.0.1:%1,127.0.0.2:%2").arg(lines[0]).arg(lines[1]).toUtf8());
    // section('/', 0, 2) keeps the scheme, the empty field between the slashes and the host with
    // its port, cutting off the path so that the configuration's own can be appended.
    qputenv("LINGORA_REMOTE_CONFIG_URLS",
            (replicas[0].env("LINGORA_ANALYTICS_URL").section('/', 0, 2) + "/rpc_endpoint.json," +
             replicas[1].env("LINGORA_ANALYTICS_URL").section('/', 0, 2) + "/rpc_endpoint.json")
                .toUtf8());

    const QByteArray pcm = tonePcm(12'000);
    const QString wav = writeWav(home.path(), pcm);
    QProcess cli;
    cli.start(QStringLiteral(LINGORA_CLI_PATH), {"transcribe", "--input", wav});
    ASSERT_TRUE(cli.waitForStarted());
    QByteArray out;
    const auto readUntil = [&](const std::function<bool()>& done, int limitMs) {
        return test::waitUntil(
            [&] {
                out += cli.readAllStandardOutput();
                return done();
            },
            limitMs);
    };
    ASSERT_TRUE(readUntil([&] { return !eventsOf(out, "section").isEmpty(); }, 20'000)) << out.toStdString();
    const QString endpoint = eventsOf(out, "connected").constLast().value("endpoint").toString();
    // Only the first port is tested here, so 1 merely means "not the first"; the assertion that
    // follows confirms that it really is the second line.
    const int on = endpoint.endsWith(QStringLiteral(":%1").arg(lines[0])) ? 0 : 1;
    ASSERT_TRUE(endpoint.endsWith(QStringLiteral(":%1").arg(lines[on]))) << endpoint.toStdString();
    replicas[on].kill();

    const qsizetype before = out.size();
    ASSERT_TRUE(readUntil(
        [&] {
            const auto connected = eventsOf(out.mid(before), "connected");
            // Both conditions look at output after the kill: the latest connection must be to the
            // other port, lines[1 - on], and new text must have arrived.
            return !connected.isEmpty() &&
                   connected.constLast()
                       .value("endpoint")
                       .toString()
                       .endsWith(QStringLiteral(":%1").arg(lines[1 - on])) &&
                   !eventsOf(out.mid(before), "section").isEmpty();
        },
        30'000))
        << "no text on the other replica: " << out.toStdString();
    ASSERT_TRUE(cli.waitForFinished(60'000));
    out += cli.readAllStandardOutput();
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    // The recording must be continuous across the change of replica, with nothing lost or sent
    // into it twice.
    EXPECT_EQ(savedRecording(home.path(), out), pcm);
}
