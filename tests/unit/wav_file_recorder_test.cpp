// A WAV file played as captured audio: pace on the runtime clock, pause, the consumer-driven pace,
// the end of the file and files it cannot play.
#include "fake_recorder.h"
#include "test_support.h"
#include "wav_file_recorder.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

// Builds WAV files in memory, plays them through WavFileRecorder on the test clock and checks what
// comes out and when. An Emitted object connects to the recorder's signals and keeps chunks, their
// times, levels and states, so it has to be watching before start() for nothing to be missed. In
// real-time pace the clock alone moves playback on; in fast pace chunkConsumed() and the ready
// gate do. The last tests cover levelDb and the FakeRecorder used elsewhere. At 16 kHz mono
// 16-bit, one millisecond is 16 samples or 32 bytes.
QByteArray le16(quint16 v) {
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The defaults give the one format the recorder plays; other arguments produce valid headers that
// it refuses. The data starts at byte 44: 12 bytes of RIFF header, 24 of fmt chunk and 8 of data
// header.
QByteArray wav(const QByteArray& pcm, quint32 rate = 16000, quint16 channels = 1, quint16 bits = 16) {
    QByteArray fmt = le16(1) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) +
                     le16(channels * bits / 8) + le16(bits);
    QByteArray body = "WAVE" + QByteArray("fmt ") + le32(fmt.size()) + fmt + "data" + le32(pcm.size()) + pcm;
    // The RIFF size counts what follows it, so it leaves out the first 8 bytes.
    return "RIFF" + le32(body.size()) + body;
}

// Samples whose loudness changes every 200 ms, so that each level reading tells which audio it saw.
QByteArray steppedTone(int ms) {
    QByteArray pcm;
    for (int i = 0; i < ms * 16; ++i) {
        // 3200 samples are 200 ms. The amplitude climbs from 1000 to 5000 in five steps and starts
        // again after one second.
        const double amplitude = 1000.0 * (1 + (i / 3200) % 5);
        pcm += le16(quint16(qint16(amplitude * std::sin(i * 0.2))));
    }
    return pcm;
}

// What a recorder emitted, with the runtime-clock time of each chunk.
struct Emitted {
    QList<QByteArray> chunks;
    QList<qint64> chunkTimes;
    QList<double> levels;
    QList<RecorderState> states;
    int ends = 0;

    // The lambdas write into this object and have no context object to disconnect them, so it must
    // stay alive and in place while the recorder emits.
    void watch(AudioRecorder& r) {
        QObject::connect(&r, &AudioRecorder::chunk, [this](const QByteArray& c) {
            chunks << c;
            chunkTimes << Runtime::clock().monotonicMs();
        });
        QObject::connect(&r, &AudioRecorder::amplitude, [this](double db) { levels << db; });
        QObject::connect(&r, &AudioRecorder::stateChanged, [this](RecorderState s) { states << s; });
        QObject::connect(&r, &AudioRecorder::inputEnded, [this] { ++ends; });
    }
    QByteArray all() const { return chunks.join(); }
};

class WavFileRecorderTest : public RuntimeTest {
  protected:
    // The file is closed when f goes out of scope, so its content is complete before a recorder
    // opens the returned path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = home.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // A failed ASSERT returns from this helper only; the calling test goes on.
    void start(AudioRecorder& r) {
        auto out = run(r.startStream({}), 0);
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorText().toStdString();
    }
};

} // namespace

TEST_F(WavFileRecorderTest, RealTimePaceEmitsEachChunkWhenItsAudioIsDue) {
    const QByteArray pcm = steppedTone(1050);
    WavFileRecorder r(write("a.wav", wav(pcm)), WavFileRecorder::Pace::realTime);
    Emitted e;
    e.watch(r);
    start(r);
    const qint64 t0 = clock->monotonicMs();
    EXPECT_EQ(r.state(), RecorderState::record);

    // Chunks of 96 ms: three whole QUIC pieces each.
    clock->advance(95);
    EXPECT_EQ(e.chunks.size(), 0);
    clock->advance(1);
    EXPECT_EQ(e.chunks.size(), 1);
    // At 746 ms the seventh chunk, due at 672, is out and the eighth, due at 768, is not.
    clock->advance(650);
    EXPECT_EQ(e.chunks.size(), 7);
    EXPECT_EQ(e.ends, 0);
    clock->advance(303);
    EXPECT_EQ(e.chunks.size(), 10);
    clock->advance(1);
    EXPECT_EQ(e.chunks.size(), 11); // the last 90 ms are due at 1050 ms
    EXPECT_EQ(e.chunkTimes.back() - t0, 1050);
    // 90 ms at 32 bytes each; the last chunk is short and is not padded.
    EXPECT_EQ(e.chunks.back().size(), 2880);
    EXPECT_EQ(e.all(), pcm);
    EXPECT_EQ(e.ends, 1);
    EXPECT_EQ(r.state(), RecorderState::stop);
    EXPECT_EQ(e.states, (QList<RecorderState>{RecorderState::record, RecorderState::stop}));

    // One level per 200 ms of audio, each of the 200 ms up to the end of the chunk that completed them.
    ASSERT_EQ(e.levels.size(), 5);
    for (int k = 0; k < 5; ++k) {
        const int chunkMs = AudioRecorder::chunkMs;
        // Rounds the end of each 200 ms up to a whole chunk, or to the end of the file. With 96 ms
        // chunks the ends are 288, 480, 672, 864 and 1050 ms.
        const int endMs = std::min(((k + 1) * 200 + chunkMs - 1) / chunkMs * chunkMs, 1050);
        // 6400 bytes are 200 ms, so the first level covers 88 to 288 ms.
        EXPECT_DOUBLE_EQ(e.levels[k], levelDb(pcm.mid(endMs * 32 - 6400, 6400))) << k;
    }
    // The second level covers 280 to 480 ms, where the tone is louder. Levels taken from the same
    // audio would not differ by 3 dB.
    EXPECT_LT(e.levels[0] + 3, e.levels[1]);

    clock->advance(1000);
    EXPECT_EQ(e.chunks.size(), 11);
}

TEST_F(WavFileRecorderTest, PauseShiftsTheRestOfTheSchedule) {
    WavFileRecorder r(write("a.wav", wav(steppedTone(1000))), WavFileRecorder::Pace::realTime);
    Emitted e;
    e.watch(r);
    r.resume(); // not paused: nothing happens
    start(r);
    clock->advance(250);
    ASSERT_EQ(e.chunks.size(), 2);
    r.pause();
    // The second pause has no effect: the list of states at the end holds a single pause.
    r.pause();
    clock->advance(1000);
    EXPECT_EQ(e.chunks.size(), 2);
    r.resume();
    clock->advance(37); // chunk 3 was due 38 ms after the pause began
    EXPECT_EQ(e.chunks.size(), 2);
    clock->advance(1);
    EXPECT_EQ(e.chunks.size(), 3);
    // 750 ms since the resume and 250 before the pause make up the full 1000 ms: ten whole chunks
    // and one of 40 ms.
    clock->advance(712);
    EXPECT_EQ(e.chunks.size(), 11);
    EXPECT_EQ(e.ends, 1);
    EXPECT_EQ(e.states, (QList<RecorderState>{RecorderState::record, RecorderState::pause,
                                              RecorderState::record, RecorderState::stop}));
}

TEST_F(WavFileRecorderTest, FastPaceWaitsForTheConsumerAndTheGate) {
    // 500 ms make five chunks of 96 ms and one of 20 ms, six in all.
    const QByteArray pcm = steppedTone(500);
    WavFileRecorder r(write("a.wav", wav(pcm)), WavFileRecorder::Pace::fast);
    Emitted e;
    e.watch(r);
    start(r);
    // The first chunk comes without being asked for.
    clock->runPending();
    ASSERT_EQ(e.chunks.size(), 1);
    clock->advance(5000); // nothing more until the chunk is handed back
    EXPECT_EQ(e.chunks.size(), 1);

    r.chunkConsumed();
    EXPECT_EQ(e.chunks.size(), 1); // posted, never inside the call
    clock->runPending();
    EXPECT_EQ(e.chunks.size(), 2);

    bool ready = false;
    int asked = 0;
    // Handing a chunk back is not enough while this returns false; the recorder keeps asking and
    // sends the next chunk once it turns true.
    r.setReady([&] {
        ++asked;
        return ready;
    });
    r.chunkConsumed();
    clock->advance(100);
    EXPECT_EQ(e.chunks.size(), 2);
    EXPECT_GE(asked, 5); // asked again every 20 ms
    ready = true;
    clock->advance(20);
    EXPECT_EQ(e.chunks.size(), 3);

    // A consumer that hands each chunk back at once gets the rest without time passing.
    QObject::connect(&r, &AudioRecorder::chunk, &r, [&r] { r.chunkConsumed(); });
    r.chunkConsumed();
    clock->runPending();
    EXPECT_EQ(e.chunks.size(), 6);
    EXPECT_EQ(e.all(), pcm);
    EXPECT_EQ(e.ends, 1);
    EXPECT_EQ(r.state(), RecorderState::stop);
}

TEST_F(WavFileRecorderTest, StopEndsAndDisposeSilences) {
    WavFileRecorder r(write("a.wav", wav(steppedTone(1000))), WavFileRecorder::Pace::realTime);
    Emitted e;
    e.watch(r);
    start(r);
    clock->advance(300);
    ASSERT_TRUE(run(r.stop())->done);
    EXPECT_EQ(r.state(), RecorderState::stop);
    clock->advance(2000);
    EXPECT_EQ(e.chunks.size(), 3);
    // stop() does not count as the end of the input; inputEnded belongs to reaching the end of the
    // file.
    EXPECT_EQ(e.ends, 0);

    start(r); // a new start plays the file from the beginning
    clock->advance(100);
    EXPECT_EQ(e.chunks.size(), 4);
    EXPECT_EQ(e.chunks.back(), e.chunks.front());
    // dispose() changes the state to stop without emitting stateChanged, so the count must stay
    // the same.
    const int statesBefore = e.states.size();
    r.dispose();
    EXPECT_EQ(r.state(), RecorderState::stop);
    clock->advance(2000);
    EXPECT_EQ(e.chunks.size(), 4);
    EXPECT_EQ(e.states.size(), statesBefore);
    // A stopped recorder can be started again, a disposed one cannot.
    auto again = run(r.startStream({}));
    EXPECT_TRUE(again->error);
}

TEST_F(WavFileRecorderTest, FilesItCannotPlayAreRefusedWithTheReason) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* reason;
    } cases[] = {
        {"text.wav", "just some text, not audio", "is not a WAV file (convert it: sox"},
        {"stereo.wav", wav(QByteArray(6400, '\0'), 16000, 2), "is not 16 kHz mono 16-bit PCM"},
        {"44k.wav", wav(QByteArray(6400, '\0'), 44100), "is not 16 kHz mono 16-bit PCM"},
        {"8bit.wav", wav(QByteArray(6400, '\0'), 16000, 1, 8), "is not 16 kHz mono 16-bit PCM"},
        {"nodata.wav", wav({}).left(36), "no audio data"},
    };
    for (const auto& c : cases) {
        WavFileRecorder r(write(c.name, c.bytes), WavFileRecorder::Pace::realTime);
        auto out = run(r.startStream({}));
        ASSERT_TRUE(out->done && out->error) << c.name;
        EXPECT_TRUE(out->errorText().contains(c.reason)) << out->errorText().toStdString();
        EXPECT_TRUE(out->errorText().contains(c.name)) << out->errorText().toStdString();
        // A refused file leaves the recorder stopped, as if it had not been started.
        EXPECT_EQ(r.state(), RecorderState::stop);
    }
    // Construction succeeds without the file; the error appears when the stream starts.
    WavFileRecorder missing(home.filePath("missing.wav"), WavFileRecorder::Pace::fast);
    auto out = run(missing.startStream({}));
    EXPECT_TRUE(out->errorText().startsWith("cannot read ")) << out->errorText().toStdString();
}

TEST_F(WavFileRecorderTest, TheEnvironmentChoosesAFile) {
    const QString path = write("env.wav", wav(steppedTone(200)));
    qputenv("LINGORA_AUDIO_FILE", path.toUtf8());
    auto r = makeAudioRecorder();
    // Removed at once so that later tests do not pick up the file. The recorder already has its
    // path and can still start.
    qunsetenv("LINGORA_AUDIO_FILE");
    Emitted e;
    e.watch(*r);
    start(*r);
    // No chunk is handed back here, so the clock alone drives playback: a recorder made this way
    // runs at real-time pace.
    clock->advance(200);
    EXPECT_EQ(e.chunks.size(), 3); // 96 + 96 + 8 ms
    EXPECT_EQ(e.ends, 1);
}

TEST(LevelDbTest, FullScaleSilenceAndNothing) {
    QByteArray full;
    // A square wave has the same mean level as its peak, which puts it at 0 dB within the
    // tolerance.
    for (int i = 0; i < 160; ++i)
        full += le16(quint16(i % 2 ? 32767 : -32767));
    EXPECT_NEAR(levelDb(full), 0.0, 0.01);
    // The logarithm of zero has no finite value, so silence gets the floor of -160, and so does
    // empty input.
    EXPECT_EQ(levelDb(QByteArray(320, '\0')), -160.0);
    EXPECT_EQ(levelDb({}), -160.0);
    EXPECT_STREQ(recorderStateName(RecorderState::pause), "pause");
}

TEST(FakeRecorderTest, FollowsTheRecorderStates) {
    test::FakeRecorder r;
    r.startError = QStringLiteral("没有录音权限");
    auto failed = spawn(r.startStream({}));
    EXPECT_EQ(failed->errorText(), QStringLiteral("没有录音权限"));
    EXPECT_EQ(r.state(), RecorderState::stop);
    // The error stays in force until it is cleared, and only then can the recorder start.
    r.startError.reset();
    spawn(r.startStream({}));
    r.pause();
    r.resume();
    r.resume();
    EXPECT_EQ(r.state(), RecorderState::record);
    // resumes counts calls, not changes of state: the second call found the recorder already
    // recording.
    EXPECT_EQ(r.resumes, 2);
    r.endInput();
    EXPECT_EQ(r.state(), RecorderState::stop);
}
