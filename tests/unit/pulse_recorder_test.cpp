// Real capture through a private PulseAudio server that the test starts: what is played into a
// null sink comes back from its monitor; open errors, a server that goes away, pause and stop.
#include "pulse_daemon.h"
#include "pulse_recorder.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <pulse/def.h>
#include <pulse/error.h>

#include <csignal>
#include <sys/prctl.h>

#include <cmath>
#include <random>
#include <vector>

using namespace lingora;
using lingora::test::awaitReal;
using lingora::test::PulseDaemon;
using lingora::test::waitUntil;

namespace {

// Plays known audio into a daemon's null sink, records it through the sink's monitor, and judges
// what the recorder reported. The fixture first points the client library's directories at a
// temporary one; a test then builds its daemon, connects a Captured to the recorder's signals,
// starts recording and waits for chunks before it acts. Captured gathers the audio, levels, states
// and failures that the assertions read. Since the delay between playing and recording is unknown,
// the sound is compared at each possible lag. The error texts are also checked directly, with no
// server.
constexpr int rate = 16000;
const QString nullSink = QStringLiteral("module-null-sink sink_name=lingora_test");

// Low-passed noise in bursts: a clear correlation peak, and little that a resampler's filters or
// a fraction of a sample's shift would change.
std::vector<int16_t> probeSignal(int ms) {
    // The fixed seed gives the same noise on each run, so the correlation threshold meets the same
    // signal every time.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 1.0);
    // Multiplying before dividing keeps lengths exact: 500 ms gives 500 * 16000 / 1000 = 8000
    // samples.
    std::vector<int16_t> out(std::size_t(ms) * rate / 1000);
    double low = 0, lower = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Two smoothing steps in a row: each value moves a quarter of the way towards its input,
        // so fast changes are damped twice.
        low += 0.25 * (noise(random) - low);
        lower += 0.25 * (low - lower);
        // Blocks of 2000 samples last 125 ms, and every third is played at a fifth of the volume:
        // samples 4000 to 5999 are the first quiet block.
        const double envelope = (i / 2000) % 3 == 2 ? 0.2 : 1.0;
        // Clamping comes before the cast because converting a double outside the range of int16_t
        // is undefined. The noise has no upper bound of its own.
        out[i] = int16_t(std::clamp(lower * envelope * 20000.0, -32767.0, 32767.0));
    }
    return out;
}

std::vector<int16_t> samples(const QByteArray& pcm) {
    // Two bytes make a sample; the division drops an odd last byte, so 5 bytes give 2 samples and
    // the loop never reads past the end.
    std::vector<int16_t> out(std::size_t(pcm.size() / 2));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return out;
}

// The normalised cross-correlation of the signal with the recording at the best lag.
double bestCorrelation(const std::vector<int16_t>& signal, const std::vector<int16_t>& recorded) {
    // A recording shorter than the signal has no lag at which the whole signal fits, and scores 0.
    if (recorded.size() < signal.size()) return 0;
    double signalEnergy = 0;
    for (int16_t s : signal)
        signalEnergy += double(s) * s;
    // prefix[i] is the energy of the first i samples, so the energy of a window is one subtraction
    // instead of another loop. Samples 3, 4, 0 give 0, 9, 25, 25, and the two-sample window at lag
    // 1 has 25 - 9 = 16.
    std::vector<double> prefix(recorded.size() + 1, 0.0);
    for (std::size_t i = 0; i < recorded.size(); ++i)
        prefix[i + 1] = prefix[i] + double(recorded[i]) * recorded[i];
    double best = 0;
    for (std::size_t lag = 0; lag + signal.size() <= recorded.size(); ++lag) {
        const double windowEnergy = prefix[lag + signal.size()] - prefix[lag];
        // A silent window has no energy and would make the division below a division by zero.
        if (windowEnergy <= 0) continue;
        double dot = 0;
        for (std::size_t i = 0; i < signal.size(); ++i)
            dot += double(signal[i]) * recorded[lag + i];
        // Dividing by both energies cancels the volume: a copy at half volume halves the dot
        // product and quarters the window's energy, whose root is halved too, so it still scores
        // 1. An inverted copy is negative and cannot beat the initial 0.
        best = std::max(best, dot / std::sqrt(signalEnergy * windowEnergy));
    }
    return best;
}

// Collects what a recorder emits, in order of arrival. The connected lambdas hold this object's
// address, so it must not be copied or moved in place of the original once watch has run.
struct Captured {
    QByteArray audio;
    int chunks = 0;
    QList<double> levels;
    QList<RecorderState> states;
    QStringList failures;

    // Connect before starting: the tests expect the first `record` state in the list.
    void watch(AudioRecorder& r) {
        QObject::connect(&r, &AudioRecorder::chunk, [this](const QByteArray& c) {
            audio += c;
            ++chunks;
        });
        QObject::connect(&r, &AudioRecorder::amplitude, [this](double db) { levels << db; });
        QObject::connect(&r, &AudioRecorder::stateChanged, [this](RecorderState s) { states << s; });
        QObject::connect(&r, &AudioRecorder::failed, [this](const QString& why) { failures << why; });
    }
};

// Gain control and noise suppression are off because they would reshape the probe, and the tests
// compare the recording with what was played.
RecordConfig systemAudio() {
    RecordConfig c;
    c.recordSystemAudio = true;
    c.autoGain = false;
    c.noiseSuppress = false;
    return c;
}

class PulseRecorderTest : public ::testing::Test {
  protected:
    // Runs before the test body, so daemons and recorders made there inherit the redirected
    // directories. The old values are kept for TearDown.
    void SetUp() override {
        // The client library reads its configuration and cookie from HOME: keep it off the user's.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            saved_.emplace_back(name, qgetenv(name));
            qputenv(name, home_.filePath(QLatin1String(name)).toUtf8());
            QDir().mkpath(home_.filePath(QLatin1String(name)));
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }

    // A fatal assertion here ends this helper only; the calling test records the failure and runs
    // on.
    static void start(AudioRecorder& r, const RecordConfig& config) {
        auto out = awaitReal(r.startStream(config));
        ASSERT_TRUE(out->done);
        ASSERT_FALSE(out->error) << out->errorText().toStdString();
        ASSERT_EQ(r.state(), RecorderState::record);
    }

    // Plays PCM into the null sink and returns when it has been played.
    static void play(const PulseDaemon& daemon, const QTemporaryDir& dir, const std::vector<int16_t>& pcm) {
        const QString path = dir.filePath(QStringLiteral("probe.raw"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Written byte by byte in little-endian order, to match the s16le format given to paplay
        // whatever the host's byte order.
        for (int16_t s : pcm) {
            char b[2];
            qToLittleEndian(s, b);
            f.write(b, 2);
        }
        // Closing flushes the file's buffer, so the other process reads the complete probe.
        f.close();
        ASSERT_EQ(daemon.tool("paplay", {"--raw", "--format=s16le", "--rate=16000", "--channels=1",
                                         "--device=lingora_test", path}),
                  0);
    }

    QTemporaryDir home_;

  private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

} // namespace

TEST_F(PulseRecorderTest, SystemAudioRecordsWhatTheMachinePlays) {
    PulseDaemon daemon({nullSink});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    PulseRecorder r;
    Captured c;
    c.watch(r);
    start(r, systemAudio());
    // Chunks must be arriving before anything is played, or the start of the probe could fall
    // before the capture.
    ASSERT_TRUE(waitUntil([&] { return c.chunks >= 2; }));

    // The server may drop the start of a new stream from the monitor (it rewinds the sink to play the
    // stream at once, and a monitor cannot take back what it already passed on): lead in with silence.
    const std::vector<int16_t> probe = probeSignal(1000);
    // 8000 zeros are half a second; with the 16000 samples of the probe, 1.5 s are played.
    std::vector<int16_t> played(std::size_t(rate / 2), 0);
    played.insert(played.end(), probe.begin(), probe.end());
    play(daemon, home_, played);
    // Everything played has reached the monitor; half a second more covers the last fragment.
    const qsizetype wanted = c.audio.size() + rate;
    // `rate` counts bytes here: 16000 bytes are 8000 two-byte samples, which is the half second.
    ASSERT_TRUE(waitUntil([&] { return c.audio.size() >= wanted; }));
    auto stopped = awaitReal(r.stop(), 2000);
    ASSERT_TRUE(stopped->done);
    EXPECT_EQ(r.state(), RecorderState::stop);
    EXPECT_EQ(c.states, (QList<RecorderState>{RecorderState::record, RecorderState::stop}));

    // Only the probe is searched for, without its silent lead-in, so losing part of that lead-in
    // does not lower the score.
    const double correlation = bestCorrelation(probe, samples(c.audio));
    EXPECT_GT(correlation, 0.9);
    // A level for every 200 ms, and the probe among them.
    EXPECT_GE(c.levels.size(), c.chunks / 2 - 1);
    EXPECT_GT(*std::max_element(c.levels.begin(), c.levels.end()), -30.0);
    EXPECT_TRUE(c.failures.isEmpty());

    // Nothing follows a completed stop.
    const qsizetype after = c.audio.size();
    // Delivers events still queued from before the stop, so that a late chunk would show in the
    // size.
    QCoreApplication::processEvents();
    EXPECT_EQ(c.audio.size(), after);
}

TEST_F(PulseRecorderTest, WhatIsPlayedWhilePausedIsNotCaptured) {
    PulseDaemon daemon({nullSink});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    PulseRecorder r;
    Captured c;
    c.watch(r);
    start(r, systemAudio());
    ASSERT_TRUE(waitUntil([&] { return c.chunks >= 2; }));
    r.pause();
    EXPECT_EQ(r.state(), RecorderState::pause);
    const int beforePause = c.chunks;
    // play returns once the sound has been played, so all of the probe falls inside the pause.
    play(daemon, home_, probeSignal(500));
    r.resume();
    // Three chunks after resuming give audio held back during the pause a chance to appear.
    ASSERT_TRUE(waitUntil([&] { return c.chunks >= beforePause + 3; }));
    ASSERT_TRUE(awaitReal(r.stop(), 2000)->done);
    // The sink was silent whenever recording was on, so the level of the whole capture stays very
    // low unless some of the probe leaked in.
    EXPECT_LT(levelDb(c.audio), -60.0);
    EXPECT_EQ(c.states, (QList<RecorderState>{RecorderState::record, RecorderState::pause,
                                              RecorderState::record, RecorderState::stop}));
}

TEST_F(PulseRecorderTest, StopReturnsWhenTheSourceDeliversNothing) {
    PulseDaemon daemon({nullSink});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    PulseRecorder r;
    Captured c;
    c.watch(r);
    start(r, systemAudio());
    ASSERT_TRUE(waitUntil([&] { return c.chunks >= 1; }));
    // A suspended sink feeds its monitor nothing, so a stop that waited for one more chunk would
    // run into the 1000 ms limit.
    ASSERT_EQ(daemon.tool("pactl", {"suspend-sink", "lingora_test", "1"}), 0);
    auto stopped = awaitReal(r.stop(), 1000);
    EXPECT_TRUE(stopped->done);
    EXPECT_EQ(r.state(), RecorderState::stop);
}

TEST_F(PulseRecorderTest, MicrophoneRecordsWithOrWithoutAnEchoReference) {
    // With an output, the monitor is the echo reference; without one, capture goes on without it.
    const QString mic = QStringLiteral("module-null-source source_name=lingora_mic");
    for (const QStringList& modules : {QStringList{nullSink, mic}, QStringList{mic}}) {
        PulseDaemon daemon(modules);
        ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
        // With the null sink loaded, the server has its monitor as a source besides the
        // microphone, so the default is set explicitly.
        ASSERT_EQ(daemon.tool("pactl", {"set-default-source", "lingora_mic"}), 0);
        PulseRecorder r;
        Captured c;
        c.watch(r);
        start(r, RecordConfig{});
        // A null source yields silence, so the test counts chunks and does not look at their
        // content.
        EXPECT_TRUE(waitUntil([&] { return c.chunks >= 3; })) << modules.join(", ").toStdString();
        ASSERT_TRUE(awaitReal(r.stop(), 2000)->done);
        EXPECT_EQ(c.audio.size() % 2, 0);
        EXPECT_TRUE(c.failures.isEmpty());
    }
}

TEST_F(PulseRecorderTest, OpenFailuresSayWhatIsMissing) {
    {
        const QByteArray saved = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + home_.filePath("nobody-listens").toUtf8());
        PulseRecorder r;
        auto out = awaitReal(r.startStream(systemAudio()), 10'000);
        // Restored before the assertions, so that a failing one cannot leave the dead address in
        // place for later tests.
        qputenv("PULSE_SERVER", saved);
        ASSERT_TRUE(out->done && out->error);
        EXPECT_TRUE(out->errorText().startsWith(QStringLiteral("没有可用的录音设备：连接不上音频服务")))
            << out->errorText().toStdString();
        EXPECT_EQ(r.state(), RecorderState::stop);
    }
    PulseDaemon empty({}); // a server without any device
    ASSERT_TRUE(empty.ok()) << empty.error().toStdString();
    const struct {
        bool systemAudio;
        QString text;
    } cases[] = {
        {true, QStringLiteral("没有可用的录音设备：找不到播放声音的输出设备（No such entity）")},
        {false, QStringLiteral("没有可用的录音设备：找不到麦克风（No such entity）")},
    };
    for (const auto& c : cases) {
        PulseRecorder r;
        RecordConfig config;
        config.recordSystemAudio = c.systemAudio;
        auto out = awaitReal(r.startStream(config), 10'000);
        ASSERT_TRUE(out->done && out->error);
        EXPECT_EQ(out->errorText(), c.text);
        EXPECT_EQ(r.state(), RecorderState::stop);
        auto again = awaitReal(r.stop(), 1000); // nothing to stop
        EXPECT_TRUE(again->done);
    }
}

TEST(PulseErrorTextTest, EachKindOfRefusalHasItsOwnText) {
    const struct {
        int code;
        const char* start;
    } cases[] = {
        {PA_ERR_ACCESS, "没有录音权限："},
        {PA_ERR_AUTHKEY, "没有录音权限："},
        {PA_ERR_BUSY, "录音设备被占用："},
        {PA_ERR_NOENTITY, "没有可用的录音设备："},
        {PA_ERR_CONNECTIONREFUSED, "没有可用的录音设备："},
        {PA_ERR_INVALIDSERVER, "没有可用的录音设备："},
        {PA_ERR_IO, "无法打开录音设备"},
    };
    for (const auto& c : cases) {
        const QString text = captureOpenErrorText(c.code, false);
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.start))) << text.toStdString();
        // The library's own wording must be in the text too, so codes that share an opening can
        // still be told apart.
        EXPECT_TRUE(text.contains(QString::fromUtf8(pa_strerror(c.code)))) << text.toStdString();
    }
}

TEST_F(PulseRecorderTest, ServerGoneWhileRecordingIsAFailure) {
    PulseDaemon daemon({nullSink});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    PulseRecorder r;
    Captured c;
    c.watch(r);
    start(r, systemAudio());
    ASSERT_TRUE(waitUntil([&] { return c.chunks >= 1; }));
    daemon.kill();
    // Nobody calls stop here: the failure has to come from the recorder noticing the loss by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return !c.failures.isEmpty(); }));
    EXPECT_TRUE(c.failures.front().startsWith(QStringLiteral("录音中断")))
        << c.failures.front().toStdString();
    EXPECT_EQ(r.state(), RecorderState::stop);
    EXPECT_EQ(c.states.back(), RecorderState::stop);
    // After a failure the recorder is already stopped, and a further stop must still complete.
    EXPECT_TRUE(awaitReal(r.stop(), 1000)->done);
    r.dispose();
}
