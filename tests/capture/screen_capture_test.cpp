// The capture channels as a screen session uses them: through ScreenCaptureService and the
// in-process platform side. Pace, skipped frames and refusals in virtual time over a scripted
// screen; then the real thing: system audio from a private sound server, and the screen of an X
// display (Xvfb) showing printed text, read back by the text recogniser.
#include "fake_recorder.h"
#include "method_channel.h"
#include "pulse_daemon.h"
#include "pulse_recorder.h"
#include "screen_capture_platform.h"
#include "screen_capture_service.h"
#include "test_support.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QtEndian>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <cmath>
#include <deque>

using namespace lingora;
using lingora::test::awaitReal;
using lingora::test::FakeRecorder;
using lingora::test::PulseDaemon;
using lingora::test::waitUntil;

namespace {

// Drives ScreenCaptureService from the caller's side: its calls cross a method channel to a
// ScreenCapturePlatform in the same process, and captured data returns through the audioStream
// signal, which carries PNG frames as well as PCM. ScreenCaptureTest gives the platform a scripted
// screen and a fake recorder and moves a virtual clock by hand. RealCaptureTest switches to the
// real clock, a PulseRecorder and the real grabber, so it waits for results. A test must connect a
// platform to the channel with serve before its calls can succeed, and keep that platform alive
// while they run.
QImage solid(QColor colour) {
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(colour);
    return image;
}

// A screen whose content the test sets; it may be unavailable or fail to be read.
class ScriptedScreen final : public ScreenGrabber {
  public:
    QString unavailableReason() override { return reason; }
    QImage grab() override {
        ++grabs;
        if (!failure.isEmpty()) throw AppError(failure);
        return shown;
    }
    // Empty lets a screen capture start; other text refuses it and comes back through lastError.
    QString reason;
    QString failure;
    QImage shown = solid(Qt::white);
    int grabs = 0;
};

// Keeps each payload in order of arrival. The connection has no context object and captures this,
// so a Received has to outlive the service it watches; the fixture ensures that by resetting the
// service in TearDown.
struct Received {
    QList<QByteArray> events;
    void watch(ScreenCaptureService& service) {
        QObject::connect(&service, &ScreenCaptureService::audioStream,
                         [this](const QByteArray& bytes) { events << bytes; });
    }
};

// Makes this platform the one that answers the channel, in place of the handler set before. The
// handler holds only a reference, so the platform must outlive the calls made through it.
void serve(ScreenCapturePlatform& platform) {
    MethodChannel::setHandler(ScreenCaptureService::methodChannel,
                              [&platform](QString method, QVariant args) {
                                  return platform.handle(std::move(method), std::move(args));
                              });
}

class ScreenCaptureTest : public lingora::test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        auto s = std::make_unique<ScriptedScreen>();
        screen = s.get();
        // The factory reads recorderError when a recorder is requested, not when the platform is
        // built, so a test can set the error after SetUp. The recorder pointer then refers to the
        // newest one, which the platform side owns.
        platform = std::make_unique<ScreenCapturePlatform>(
            [this] {
                auto r = std::make_unique<FakeRecorder>();
                recorder = r.get();
                if (!recorderError.isEmpty()) r->startError = recorderError;
                return r;
            },
            std::move(s));
        serve(*platform);
        service = std::make_unique<ScreenCaptureService>();
        received.watch(*service);
    }
    void TearDown() override {
        service.reset();
        platform.reset();
        RuntimeTest::TearDown();
    }
    // The task must be complete when run returns. An unfinished one fails the test and counts as
    // false, which avoids reading a value that is not there.
    bool ask(QCoro::Task<bool> task) {
        auto out = run(std::move(task));
        EXPECT_TRUE(out->done);
        return out->done && *out->value;
    }
    QString lastError() { return *run(service->lastError())->value; }

    ScriptedScreen* screen = nullptr;
    FakeRecorder* recorder = nullptr;
    QString recorderError;
    std::unique_ptr<ScreenCapturePlatform> platform;
    std::unique_ptr<ScreenCaptureService> service;
    Received received;
};

} // namespace

TEST_F(ScreenCaptureTest, ScreenFramesComeOnceASecondAndAnUnchangedScreenIsNotSentAgain) {
    ASSERT_TRUE(ask(service->startScreenRecording()));
    EXPECT_TRUE(ask(service->isRecording()));
    clock->advance(0);
    ASSERT_EQ(received.events.size(), 1); // the screen as it is at the start
    EXPECT_EQ(QImage::fromData(received.events[0], "PNG").convertToFormat(QImage::Format_RGB888),
              solid(Qt::white));

    // Reads happen at 0, 1000 and 2000 ms, hence three grabs but a single event.
    clock->advance(1000);
    clock->advance(1000);
    EXPECT_EQ(screen->grabs, 3);
    EXPECT_EQ(received.events.size(), 1) << "the same screen twice is sent once";

    screen->shown = solid(Qt::black);
    clock->advance(999);
    EXPECT_EQ(received.events.size(), 1) << "not before the second is over";
    clock->advance(1);
    ASSERT_EQ(received.events.size(), 2);
    EXPECT_EQ(QImage::fromData(received.events[1], "PNG").convertToFormat(QImage::Format_RGB888),
              solid(Qt::black));

    screen->shown = solid(Qt::white); // back to an earlier screen: a change from the last one
    clock->advance(1000);
    EXPECT_EQ(received.events.size(), 3);

    ASSERT_TRUE(ask(service->stopRecording()));
    EXPECT_FALSE(ask(service->isRecording()));
    // Five seconds would allow five more reads, and red differs from the last frame sent, so a
    // capture still running would show in both counts.
    const int grabs = screen->grabs;
    screen->shown = solid(Qt::red);
    clock->advance(5000);
    EXPECT_EQ(screen->grabs, grabs);
    EXPECT_EQ(received.events.size(), 3);
}

TEST_F(ScreenCaptureTest, CaptureThatCannotRunAnswersFalseAndSaysWhy) {
    struct Case {
        bool screen; // startScreenRecording (the screen cannot be read), else startRecording
        QString reason;
    };
    const Case cases[] = {{true, "Wayland 不允许"}, {false, "连接不上音频服务"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        (c.screen ? screen->reason : recorderError) = c.reason;
        EXPECT_FALSE(ask(c.screen ? service->startScreenRecording() : service->startRecording()));
        EXPECT_FALSE(ask(service->isRecording()));
        EXPECT_EQ(lastError(), c.reason);
        // Cleared so that the next case, and the successful start after the loop, are not refused
        // for an old reason.
        screen->reason.clear();
        recorderError.clear();
    }

    // A screen that stops being readable ends the capture with the reason.
    ASSERT_TRUE(ask(service->startScreenRecording()));
    EXPECT_EQ(lastError(), QString());
    screen->failure = "与显示服务器的连接已断开";
    clock->advance(1000);
    EXPECT_FALSE(ask(service->isRecording()));
    EXPECT_EQ(lastError(), "与显示服务器的连接已断开");

    // Nothing serving the channel: every call answers false, none throws.
    MethodChannel::setHandler(ScreenCaptureService::methodChannel, {});
    EXPECT_FALSE(ask(service->startRecording()));
    EXPECT_FALSE(ask(service->isRecording()));
    EXPECT_FALSE(ask(service->stopRecording()));
    EXPECT_EQ(lastError(), QString());
}

TEST_F(ScreenCaptureTest, SystemAudioChunksArriveAsTheyAreCapturedUntilTheStop) {
    ASSERT_TRUE(ask(service->startRecording()));
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->lastConfig.recordSystemAudio);
    EXPECT_FALSE(recorder->lastConfig.echoCancel);
    EXPECT_TRUE(ask(service->isRecording()));
    recorder->feed(QByteArray(3072, '\x01'));
    recorder->feed(QByteArray(3072, '\x02'));
    clock->advance(0); // the channel delivers on the event loop
    ASSERT_EQ(received.events.size(), 2);
    EXPECT_EQ(received.events[1], QByteArray(3072, '\x02'));

    // Switching to the screen ends the audio capture first.
    ASSERT_TRUE(ask(service->startScreenRecording()));
    clock->advance(0);
    // Two audio chunks plus the first screen frame.
    EXPECT_EQ(received.events.size(), 3);

    ASSERT_TRUE(ask(service->startRecording()));
    // This start made a new FakeRecorder, and recorder now points to it. Its failure ends the
    // capture without a stop call.
    recorder->fail("录音中断（Connection terminated）");
    EXPECT_FALSE(ask(service->isRecording()));
    EXPECT_EQ(lastError(), "录音中断（Connection terminated）");

    // The platform may send an untyped list of byte values instead of a byte array.
    EXPECT_EQ(ScreenCaptureService::eventBytes(QVariantList{1, 255, 0}), QByteArray("\x01\xff\x00", 3));
}

// ---- The real desktop ----

namespace {

class RealCaptureTest : public lingora::test::RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        Runtime::setClock(std::make_unique<RealClock>());
        const QDir root(home.path());
        saved_ = qgetenv("XDG_RUNTIME_DIR");
        root.mkpath("run");
        // The XDG rules want the runtime directory open to its owner alone, mode 0700. PulseAudio
        // keeps its socket under it, so a private directory also keeps the test away from the
        // desktop's own sound server.
        QFile::setPermissions(root.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", root.filePath("run").toUtf8());
    }
    void TearDown() override {
        // The handler refers to a platform local to the finished test, so it is removed first.
        MethodChannel::setHandler(ScreenCaptureService::methodChannel, {});
        qputenv("XDG_RUNTIME_DIR", saved_);
        RuntimeTest::TearDown();
    }
    static bool ask(QCoro::Task<bool> task) {
        auto out = awaitReal(std::move(task));
        return out->done && *out->value;
    }
    QByteArray saved_;
};

std::unique_ptr<ScreenCapturePlatform> desktopPlatform() {
    return std::make_unique<ScreenCapturePlatform>([] { return std::make_unique<PulseRecorder>(); },
                                                   makeScreenGrabber());
}

// Expects 16-bit mono at 16 kHz. A pure sine of amplitude A over n samples has energy A²n/2 and
// power A²n²/4, so the quotient is about 1 for a steady tone at hz and near 0 for sound without
// that frequency. It lets a test judge the pitch without knowing the volume.
double toneLevel(const QByteArray& pcm, double hz) {
    // The strength of one frequency (Goertzel), relative to the signal's energy.
    const int n = int(pcm.size() / 2);
    double s1 = 0, s2 = 0, energy = 0;
    const double k = 2 * std::cos(2 * M_PI * hz / 16000.0);
    for (int i = 0; i < n; ++i) {
        const double x = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        energy += x * x;
        // s1 and s2 hold the two previous states of the recurrence; at 1000 Hz k is 2cos(π/8),
        // about 1.85.
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return energy > 0 ? power / (energy * n / 2) : 0;
}

// Large black print on white, filling the X display.
class PrintedText final : public QRasterWindow {
  public:
    explicit PrintedText(QStringList lines) : lines_(std::move(lines)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(QPoint(), size()), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        p.setFont(font);
        p.setPen(Qt::black);
        // drawText takes the baseline, so the lines stand at 120, 210 and so on; the 90 pixel step
        // leaves clear space between rows of 48 pixel print.
        int y = 120;
        for (const QString& line : lines_) {
            p.drawText(60, y, line);
            y += 90;
        }
        painted = true;
    }

  public:
    bool painted = false;

  private:
    QStringList lines_;
};

// Failures come back as text in parentheses, so they turn up in the message of the assertion that
// looks for the printed words.
QString recognise(const QByteArray& png) {
    tesseract::TessBaseAPI api;
    if (api.Init("/usr/share/tesseract-ocr/5/tessdata", "eng") != 0) return "(no tesseract data)";
    Pix* pix = pixReadMem(reinterpret_cast<const l_uint8*>(png.constData()), size_t(png.size()));
    if (!pix) return "(not an image)";
    api.SetImage(pix);
    // Tesseract hands over an array made with new[], which the caller must delete.
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    pixDestroy(&pix);
    api.End();
    // simplified turns line breaks and runs of blanks into single spaces, so a search does not
    // depend on the layout found.
    return QString::fromUtf8(text.get()).simplified();
}

} // namespace

TEST_F(RealCaptureTest, SystemAudioFromAPrivateSoundServerReachesTheStream) {
    // A null sink plays to no hardware, but what is sent to it can be recorded from its monitor,
    // so no sound card is needed.
    PulseDaemon daemon({QStringLiteral("module-null-sink sink_name=lingora_test")});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    auto platform = desktopPlatform();
    serve(*platform);
    ScreenCaptureService service;
    QByteArray audio;
    int chunks = 0;
    bool oddChunk = false;
    QObject::connect(&service, &ScreenCaptureService::audioStream, [&](const QByteArray& pcm) {
        audio += pcm;
        ++chunks;
        oddChunk = oddChunk || pcm.size() % 2;
    });
    ASSERT_TRUE(ask(service.startRecording())) << awaitReal(service.lastError())->value->toStdString();
    EXPECT_TRUE(ask(service.isRecording()));
    // Two chunks show that the stream is flowing before the tone is played; otherwise its
    // beginning could be missed.
    ASSERT_TRUE(waitUntil([&] { return chunks >= 2; }));

    // Half a second of silence, then a second of 1 kHz played into the default output.
    QTemporaryDir dir;
    QFile raw(dir.filePath("tone.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    for (int i = 0; i < 24000; ++i) {
        char b[2];
        qToLittleEndian(qint16(i < 8000 ? 0 : 12000 * std::sin(2 * M_PI * 1000 * i / 16000.0)), b);
        raw.write(b, 2);
    }
    raw.close();
    const qsizetype before = audio.size();
    ASSERT_EQ(
        daemon.tool("paplay", {"--raw", "--format=s16le", "--rate=16000", "--channels=1", raw.fileName()}),
        0);
    // One second of 16-bit mono is 32000 bytes; counting from before leaves out what came ahead of
    // the playback.
    ASSERT_TRUE(waitUntil([&] { return audio.size() >= before + 32000; }));
    ASSERT_TRUE(ask(service.stopRecording()));
    EXPECT_FALSE(ask(service.isRecording()));
    EXPECT_FALSE(oddChunk) << "16-bit samples are never split";

    // The tone is in what arrived (16 kHz mono: 1 kHz lands where it was played).
    double best = 0;
    // Windows of 3200 bytes, 100 ms, move in steps of 50 ms, because the delay before the tone
    // arrives is unknown. The best one should lie wholly inside the tone, where the level nears 1.
    for (qsizetype at = before; at + 3200 <= audio.size(); at += 1600)
        best = std::max(best, toneLevel(audio.mid(at, 3200), 1000));
    EXPECT_GT(best, 0.8);

    const int after = chunks;
    QCoreApplication::processEvents();
    EXPECT_EQ(chunks, after) << "nothing after the stop";
}

TEST_F(RealCaptureTest, WithoutASoundServerTheAudioCaptureSaysSo) {
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + home.filePath("no-server")).toUtf8());
    auto platform = desktopPlatform();
    serve(*platform);
    ScreenCaptureService service;
    EXPECT_FALSE(ask(service.startRecording()));
    EXPECT_FALSE(ask(service.isRecording()));
    EXPECT_TRUE(awaitReal(service.lastError())->value->contains("音频服务"));
    // qgetenv returns a null array for a variable that was not set, so unset and set but empty are
    // restored differently.
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
}

TEST_F(RealCaptureTest, ScreenOfTheXDisplayShowsItsPrintedText) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "runs on an X display (xvfb-run)";
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    PrintedText window({"LINGORA SCREEN CAPTURE", "SEVEN BLUE HORSES"});
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.isExposed() && window.painted; }));
    // Lets the X server catch up with the drawing before the capture starts.
    QGuiApplication::sync();

    auto platform = desktopPlatform();
    serve(*platform);
    ScreenCaptureService service;
    QList<QByteArray> frames;
    QObject::connect(&service, &ScreenCaptureService::audioStream,
                     [&](const QByteArray& png) { frames << png; });
    ASSERT_TRUE(ask(service.startScreenRecording())) << awaitReal(service.lastError())->value->toStdString();
    // The first frame may predate the window's last paint: wait for one that shows the text.
    QString text;
    bool shown = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Takes frames in order and stops at the first match, so text stays that of the
            // matching frame and the check after the wait reads the other line from the same
            // picture.
            while (!shown && !frames.isEmpty()) {
                text = recognise(frames.takeFirst());
                shown = text.contains("SEVEN BLUE HORSES");
            }
            return shown;
        },
        15'000))
        << text.toStdString();
    EXPECT_TRUE(text.contains("LINGORA SCREEN CAPTURE")) << text.toStdString();
    ASSERT_TRUE(ask(service.stopRecording()));
}

TEST_F(RealCaptureTest, WithoutADisplayTheScreenCaptureSaysSo) {
    std::vector<std::pair<const char*, QByteArray>> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"}) {
        saved.emplace_back(name, qgetenv(name));
        qunsetenv(name);
    }
    auto platform = desktopPlatform();
    serve(*platform);
    ScreenCaptureService service;
    EXPECT_FALSE(ask(service.startScreenRecording()));
    const QString reason = *awaitReal(service.lastError())->value;
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    // A new platform, because its grabber is created along with it and WAYLAND_DISPLAY is now set.
    // serve switches the channel over, so the same service reaches the new one.
    auto wl = desktopPlatform();
    serve(*wl);
    EXPECT_FALSE(ask(service.startScreenRecording()));
    const QString waylandReason = *awaitReal(service.lastError())->value;
    for (const auto& [name, value] : saved) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    EXPECT_TRUE(reason.contains("DISPLAY")) << reason.toStdString();
    EXPECT_TRUE(waylandReason.contains("Wayland")) << waylandReason.toStdString();
}
