// The screen-text session end to end on an X display (xvfb-run): a window shows printed English,
// the page in film mode captures the display with the real capture service, voxilo-server reads the
// frames (img2Text) and translates them, and the text arrives in the page's list with its translation.
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "image_screen_transcribe_controller.h"
#include "notice_center.h"
#include "screen_capture_platform.h"
#include "settings.h"
#include "storage.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NetworkPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SubtitlesPlugin)

namespace lingora::test {
namespace {

// Large black print on white on the right of the display, clear of the page and of the floating
// subtitle window.
class PrintedText final : public QRasterWindow {
  public:
    explicit PrintedText(QStringList lines) : lines_(std::move(lines)) {}
    bool painted = false;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(QPoint(), size()), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(56);
        p.setFont(font);
        p.setPen(Qt::black);
        int y = 100;
        for (const QString& line : lines_) {
            p.drawText(60, y, line);
            y += 100;
        }
        painted = true;
    }

  private:
    QStringList lines_;
};

class ScreenTextDisplayTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Without the display or the recogniser's data there is nothing to capture or read.
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display: run under xvfb-run (Xvfb is not installed)";
        if (!QFile::exists(QStringLiteral("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata")))
            GTEST_SKIP() << "needs Tesseract's English data (tesseract-ocr-eng is not installed)";
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        useRealTime();
        fillClientIdentity();
        installScreenCapturePlatform();
        // The server's deterministic English-Chinese engine, so the translation can be checked.
        translation::Engine engine;
        engine.set_id("voxilo-test");
        engine.set_name("Voxilo test");
        Settings::storage().saveTranslateEngine(engine);
    }
    void TearDown() override {
        ScreenTest::TearDown();
        server.stop();
    }
    ImageScreenTranscribeController* session() const {
        return qobject_cast<ImageScreenTranscribeController*>(
            property(QStringLiteral("imageScreenTranscribePage"), "controller").value<QObject*>());
    }
    // Every section's original (or translation), spaces and line breaks made single spaces.
    QString allText(bool translations) const {
        QStringList out;
        if (auto* c = session())
            for (const auto& s : c->sections())
                out << (translations ? s.translation : s.original).value_or(QString());
        return out.join(' ').simplified();
    }
    void tap(const QString& name) {
        ASSERT_TRUE(waitFor([&] { return shown(name); }, 5000)) << name.toStdString();
        settleScene(300);
        click(name);
    }
    VoxiloServerFixture server;
};

} // namespace

TEST_F(ScreenTextDisplayTest, PrintedTextOnTheDisplayBecomesASectionWithItsTranslation) {
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    ASSERT_GE(display.width(), 1600) << "the display holds the text beside the page and the subtitles";
    PrintedText printed({QStringLiteral("HELLO WORLD"), QStringLiteral("GOOD MORNING TEACHER")});
    printed.setGeometry(700, 280, 900, 260);
    printed.show();
    ASSERT_TRUE(waitFor([&] { return printed.isExposed() && printed.painted; }));

    show(QStringLiteral("Session/ImageScreenTranscribePage.qml"), {}, {600, 420});
    window->setPosition(0, 0);
    ASSERT_TRUE(waitFor([&] { return session() != nullptr; }));
    // The account check's notice comes a moment after the page and blocks it for a second.
    waitFor([&] { return NoticeCenter::installed().loadingVisible(); }, 2000);
    ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().loadingVisible(); }));

    tap(QStringLiteral("modeTitle"));
    ASSERT_TRUE(waitFor([&] { return property(QStringLiteral("modeMenu"), "opened").toBool(); }, 3000));
    tap(QStringLiteral("mode-电影模式"));
    ASSERT_TRUE(waitFor([&] { return session()->mode() == QStringLiteral("电影模式"); }, 3000));
    EXPECT_TRUE(text(QStringLiteral("modeText")).contains(QStringLiteral("电影模式")));

    tap(QStringLiteral("micButton"));
    ASSERT_TRUE(waitFor([&] { return session()->capturing(); }, 10'000)) << toastText().toStdString();
    // The first frames may predate a paint, and each frame takes a recognition. The page and the
    // subtitle window show what was read, so the screen keeps changing: the translation comes when
    // the translator's own rules flush the growing text, which on a loaded machine takes a while.
    ASSERT_TRUE(waitFor(
        [&] {
            const QString t = allText(false).toUpper();
            return t.contains("HELLO WORLD") && t.contains("GOOD MORNING TEACHER");
        },
        60'000))
        << allText(false).toStdString() << " / " << toastText().toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            // A section that holds a printed line and that line's translation (the lines of one
            // frame may be read into different sections).
            for (const auto& sec : session()->sections()) {
                const QString o = sec.original.value_or(QString()).simplified().toUpper();
                const QString t = sec.translation.value_or(QString());
                if ((o.contains("HELLO WORLD") && t.contains(QStringLiteral("世界"))) ||
                    (o.contains("GOOD MORNING TEACHER") && t.contains(QStringLiteral("老师"))))
                    return true;
            }
            return false;
        },
        90'000))
        << allText(true).toStdString() << " / " << toastText().toStdString();
    // The list shows it as well (the delegate found first: the frame's lines may span sections).
    ASSERT_TRUE(waitFor(
        [&] {
            const QString t = text(QStringLiteral("original")).toUpper();
            return t.contains("HELLO WORLD") || t.contains("GOOD MORNING TEACHER");
        },
        5000))
        << text(QStringLiteral("original")).toStdString();
    ASSERT_TRUE(waitFor(
        [&] {
            const QString t = text(QStringLiteral("translation"));
            return t.contains(QStringLiteral("世界")) || t.contains(QStringLiteral("老师"));
        },
        5000))
        << text(QStringLiteral("translation")).toStdString();

    // Stopping ends the platform's capture.
    tap(QStringLiteral("micButton"));
    ASSERT_TRUE(waitFor([&] { return !session()->capturing(); }, 10'000));
}

} // namespace lingora::test
