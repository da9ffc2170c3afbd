// lingora-screenshots [--check] [FOLDER]: renders every screen with sample data (offscreen) to PNG
// files, at the design size, at the main window's size and in a wide window, against a private
// voxilo-server on loopback and in a private home folder. A file is named after the screen and the
// window size: 05-home-600x800.png. Whatever a user would miss (a text larger than its box, a part
// outside the window) is reported; with --check the run then fails, which makes it the test that
// every screen fits each of these windows.
#include "find_item.h"
#include "layout_check.h"
#include "printed_page.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "async.h"
#include "dialogs.h"
#include "file_util.h"
#include "grpc_client.h"
#include "grpc_runtime.h"
#include "login_util.h"
#include "note.h"
#include "note_provider.h"
#include "notice_center.h"
#include "pcm_to_wav.h"
#include "router.h"
#include "runtime.h"
#include "section.h"
#include "services.h"
#include "settings.h"
#include "startup.h"
#include "storage.h"
#include "time_util.h"
#include "ui_services.h"
#include "vision_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>
#include <cstdio>
#include <functional>

// Walks one window after another through the application's screens, saves a picture at each stop
// and adds up the layout overflows found there. main() prepares the environment, the server and a
// sound file, then makes two rounds over the window sizes: first signed out without notes, then
// signed in with sample notes. Studio owns the current window and its QML engine, and finds items
// by object name to click or drag them. Dialogs, notices and the router live outside Studio and
// outlast a window, so open() begins with close(), which clears them. Everything runs on one
// thread, so pauses must keep the event loop turning.
Q_IMPORT_QML_PLUGIN(Lingora_UiPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NetworkPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_VisionPlugin)

using namespace lingora;

namespace {

// Processes events until the time is up instead of sleeping, so timers, animations and replies go
// on meanwhile. processEvents() returns once nothing is pending, hence the loop; the 10 limits a
// pass that keeps finding new events to about 10 ms.
void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The condition is tested before the first event pass, so one that already holds costs no time. It
// runs again on each turn and must therefore be cheap and free of side effects. The callers below
// ignore the result: after a timeout the picture is taken of whatever is there.
bool waitUntil(const std::function<bool()>& condition, int ms = 10'000) {
    QElapsedTimer t;
    t.start();
    while (!condition() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Tested once more, so a condition that came true in the last pass before the limit still
    // counts.
    return condition();
}

// Holds at most one window with its engine. window_ is null before the first open(), after close()
// and when a screen could not be created; find() and shot() check for that. Nothing here closes
// the window on destruction, so the user of the class ends with close().
class Studio {
  public:
    explicit Studio(QString out) : out_(std::move(out)) {}

    // The size of the windows opened from now on.
    void setSize(QSize size) { size_ = size; }

    // Opens the screen of a route in a fresh window.
    void open(const QString& route, const QVariantMap& params = {}) {
        // The old window goes first, along with its dialogs, notices and route, so that none of
        // them shows up in the next screen's pictures.
        close();
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        // Has to be set before create(), because the QML text below binds initialParams to this
        // name while the window is being built.
        engine_->rootContext()->setContextProperty(QStringLiteral("shotParams"), params);
        QQmlComponent component(engine_.get());
        // The numbered places take the route's component, the width and the height in that order:
        // at 600x800 the text reads "width: 600; height: 800". The size is fixed at this point, so
        // a later setSize() leaves an open window as it is.
        component.setData(
            QStringLiteral(
                "import QtQuick\nimport QtQuick.Controls\nimport Lingora.Ui\nimport Lingora.App\n"
                "ApplicationWindow { visible: true; width: %2; height: %3\n"
                "  font.family: Theme.fontFamily; color: Theme.background\n"
                "  palette.dark: Theme.primary; palette.highlight: Theme.primary\n"
                "  AppFrame { anchors.fill: parent; initialScreen: \"%1\"; initialParams: shotParams } }\n")
                .arg(Router::componentFor(route).toString())
                .arg(size_.width())
                .arg(size_.height())
                .toUtf8(),
            QUrl());
        // create() hands the object to the caller, which is why close() deletes it. The cast gives
        // null both when the text failed to compile and when the root is no window; the run then
        // goes on, and shots of this screen are left out.
        window_ = qobject_cast<QQuickWindow*>(component.create());
        if (!window_) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(route), qPrintable(component.errorString()));
            return;
        }
        window_->show();
        // show() only asks for the window; events must run before it is exposed and laid out, and
        // before a click can find its items.
        wait(400);
    }

    QQuickItem* root() const { return test::rootItem(window_); }

    // Searches through the test helper first, then among the window's QObject descendants.
    // findChild() follows object parents rather than visual ones, so it can reach items the first
    // search did not return. Null means not found or no window.
    QQuickItem* find(const QString& name) {
        if (!window_) return nullptr;
        if (auto* item = test::findItem(root(), name)) return item;
        return window_->findChild<QQuickItem*>(name);
    }

    // Sends a real mouse click to the middle of the item, so whatever lies on top at that point
    // receives it, as with a user. An item 40 by 20 at (100, 50) in the scene is clicked at (120,
    // 60). A missing item is reported and the run continues with the screen unchanged.
    void click(const QString& name) {
        auto* item = find(name);
        if (!item) {
            std::fprintf(stderr, "no item %s\n", qPrintable(name));
            // Being set is enough, even to an empty value. The dump lists the object names that
            // exist, to compare with the one that was not found.
            if (qEnvironmentVariableIsSet("SHOTS_DEBUG")) {
                // A std::function, because a lambda has no name by which to call itself; capturing
                // by reference lets the body see the finished object.
                std::function<void(QQuickItem*, int)> dump = [&](QQuickItem* i, int depth) {
                    // Items without a name print nothing but still add to the depth, so the
                    // indentation shows the true nesting.
                    if (!i->objectName().isEmpty())
                        std::fprintf(stderr, "%*s%s\n", depth, "", qPrintable(i->objectName()));
                    for (auto* c : i->childItems())
                        dump(c, depth + 1);
                };
                dump(root(), 0);
            }
            return;
        }
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window_, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        wait(450);
    }

    // Drags an item to the left or right by dx and lets it come to rest.
    void swipe(const QString& name, qreal dx) {
        auto* item = find(name);
        if (!item) {
            std::fprintf(stderr, "no item %s\n", qPrintable(name));
            return;
        }
        // Starts right of the middle, at 0.6 of the width, which leaves more of the item for a
        // drag to the left.
        const QPoint start = item->mapToScene(QPointF(item->width() * 0.6, item->height() / 2)).toPoint();
        QTest::mousePress(window_, Qt::LeftButton, Qt::NoModifier, start);
        // Moves in ten steps, 5 ms apart, so the drag is recognised as a movement and not seen as
        // one jump. With dx = -200 the pointer passes -20, -40 and so on to -200.
        for (int i = 1; i <= 10; ++i)
            QTest::mouseMove(window_, start + QPoint(int(dx * i / 10), 0), 5);
        // Lets go exactly where the last step ended, so the release adds no movement of its own.
        QTest::mouseRelease(window_, Qt::LeftButton, Qt::NoModifier, start + QPoint(int(dx), 0));
        wait(450);
    }

    bool has(const QString& name) { return find(name) != nullptr; }

    // Uses spawn() and not runBlocking(), so control returns while the dialog is still up and the
    // next shot() or click() can work on it.
    void dialog(const QString& kind, const QVariantMap& props = {}) {
        spawn(Dialogs::instance().open(kind, props));
        wait(450);
    }

    // Saves the window as it stands after a short pause and records its overflows. A name must be
    // used once per size, since a second picture under the same name replaces the first.
    void shot(const QString& name) {
        if (!window_) return;
        wait(150);
        const QImage image = window_->grabWindow();
        // The size in the name is size_, not the window's own, so setSize() must be followed by
        // open() before the next shot. The suffix also selects the PNG format for save().
        const QString path = QDir(out_).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(size_.width()).arg(size_.height()));
        // No event pass lies between the grab and this check, so the report describes the same
        // state as the picture.
        const QStringList overflows = test::windowOverflows(window_);
        for (const QString& overflow : overflows)
            std::fprintf(stderr, "OVERFLOW %s-%dx%d: %s\n", qPrintable(name), size_.width(), size_.height(),
                         qPrintable(overflow));
        overflows_ += int(overflows.size());
        if (image.save(path))
            std::printf("%s\n", qPrintable(path));
        else
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++count_;
    }

    // Can be called with nothing open, as the first open() does, and twice in a row.
    void close() {
        Dialogs::instance().closeAll();
        Runtime::notices().removeAll();
        Router::instance().reset();
        // The window must go before the engine: its QML objects depend on the engine that created
        // them. Deleting null does nothing.
        delete window_;
        window_ = nullptr;
        engine_.reset();
        // Lets events left over from the teardown run before a new window is built.
        wait(50);
    }
    int count() const { return count_; }
    int overflows() const { return overflows_; }

  private:
    QString out_;
    // A new engine for each open(), so QML singletons and their state do not carry over from one
    // screen to the next.
    std::unique_ptr<QQmlEngine> engine_;
    // Owned here through a plain pointer and deleted in close().
    QQuickWindow* window_ = nullptr;
    QSize size_{360, 690};
    int count_ = 0;
    // The sum over all shots: a text that is cut off in two pictures counts twice. main() derives
    // the exit code from it.
    int overflows_ = 0;
};

// Builds numbered sections with an English sentence and its Chinese counterpart, encoded as notes
// store them. The second value grows by 7, so three sections get 0, 7 and 14; the third is empty
// for section 1 and 1 for the later ones.
QString sampleTranscript(int sections) {
    QList<Section> list;
    for (int i = 1; i <= sections; ++i)
        list.append({i, (i - 1) * 7, i == 1 ? std::nullopt : std::optional<qint64>(1),
                     QStringLiteral("Sentence %1 of the lecture.").arg(i),
                     QStringLiteral("讲座的第%1句。").arg(i)});
    return encodeTranscript(list);
}

// The samples differ in what the list must cope with: a Latin and a Chinese title, a missing one,
// and short and long durations and ages.
void addSampleNotes() {
    const struct {
        const char* title;
        qint64 duration;
        qint64 daysAgo;
    } notes[] = {
        {"Linear Algebra — Lecture 7", 3125, 0},
        {"组会讨论：实验进度", 1460, 1},
        {"", 95, 3},
        {"Office hours with Prof. Miller", 612, 9},
    };
    const qint64 nowUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    for (const auto& n : notes) {
        Note note;
        // An empty string leaves the title unset, which is not the same as a note with an empty
        // title.
        if (*n.title) note.title = QString::fromUtf8(n.title);
        // One day is 86,400,000,000 microseconds, beyond 32 bits, hence the LL. The note of nine
        // days ago lies 777,600,000,000 before now.
        note.create_at = TimeUtil::createAtFromEpochUs(nowUs - n.daysAgo * 86'400'000'000LL);
        note.duration = n.duration;
        // Here the days are taken off a millisecond count merely to make the names differ: the
        // four notes end up 0, 1, 3 and 9 ms before now. Two notes with the same daysAgo would
        // share a name.
        note.audio = QStringLiteral("audio_%1.pcm").arg(nowUs / 1000 - n.daysAgo);
        note.transcribe = sampleTranscript(5);
        // Waits for each insert, so the notes are stored in the order of the table. main() later
        // fetches the first one by id 1.
        runBlocking(NoteProvider::instance().insertOrUpdate(note));
    }
}

// Plays both sides of the QR login: the client asks for a code, the fixture confirms it in place
// of the phone, and the client polls until the server reports the login. Returns false if a step
// fails or the confirmation is not seen in time.
bool signIn(test::VoxiloServerFixture& server) {
    auto qr = runBlocking(GrpcClient::instance().scanLoginQrGen());
    if (qr.code() != 0 || !server.confirmLogin(QString::fromStdString(qr.data()))) return false;
    // Twenty polls with 200 ms between them give about four seconds, plus the time of the calls.
    for (int i = 0; i < 20; ++i) {
        auto polled = runBlocking(GrpcClient::instance().isLogin());
        if (polled.code() == 200)
            return runBlocking(LoginUtil::loginSet(QString::fromStdString(polled.data()))).has_value();
        wait(200);
    }
    return false;
}

} // namespace

// Exit codes: 0 for a finished run, 1 if the server did not start, 2 if --check was given and an
// overflow was found.
int main(int argc, char** argv) {
    // Both must be set before they are read: the platform when QGuiApplication is constructed, the
    // backend when the first Qt Quick window is made. The software backend draws without a GPU.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    // Declared ahead of the application, the server and the studio, so it is destroyed after them
    // and the folder exists as long as they do.
    QTemporaryDir home;
    for (const char* var :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"}) {
        // HOME becomes the temporary folder itself; the others get a subfolder named after the
        // variable, such as xdg_data_home. This has to happen before anything looks up a standard
        // path.
        const QString sub = QByteArray(var) == "HOME" ? QString() : QString::fromLatin1(var).toLower();
        qputenv(var, QDir(home.path()).filePath(sub).toUtf8());
    }
    QGuiApplication app(argc, argv);
    GrpcRuntime::Scope grpc([] { Runtime::reset(); });
    // The style must be chosen before any QML that imports QtQuick.Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QStringList args = app.arguments().mid(1);
    // removeAll() returns how many it took out, so the flag may stand before or after the folder,
    // and what remains first is the folder.
    const bool check = args.removeAll(QStringLiteral("--check")) > 0;
    const QString out = QDir(args.value(0, QStringLiteral("screenshots"))).absolutePath();
    QDir().mkpath(out);

    test::VoxiloServerFixture server;
    if (!server.start()) {
        std::fprintf(stderr, "voxilo-server did not start: %s\n", qPrintable(server.lastError()));
        return 1;
    }
    runBlocking(systemInit());
    NoticeCenter::installed();
    {
        // The capture of the session screens: ten seconds of a tone from a file.
        QByteArray pcm(10'000 * 32, '\0');
        // 10,000 ms at 16 samples per ms make 160,000 samples of two bytes, the 320,000 bytes
        // reserved above. The first sine is a tone of about 229 Hz, the second swells and fades it
        // about twice a second; the peak of 4000 stays well within 16 bits.
        for (int i = 0; i < 10'000 * 16; ++i)
            qToLittleEndian(qint16(4000 * std::sin(i * 0.09) * std::sin(i * 0.0004)), pcm.data() + 2 * i);
        const QString wav = QDir(home.path()).filePath(QStringLiteral("session.wav"));
        QFile f(wav);
        if (f.open(QIODevice::WriteOnly)) f.write(PcmToWav::wavHeader(quint32(pcm.size())) + pcm);
        // Set before a session screen opens, so the session finds the file in place of a
        // microphone.
        qputenv("LINGORA_AUDIO_FILE", wav.toUtf8());
    }
    Studio studio(out);

    const QSize sizes[] = {{360, 690}, {600, 800}, {1280, 900}};

    // Signed out, no notes.
    for (const QSize size : sizes) {
        studio.setSize(size);
        studio.open(QStringLiteral("/home"));
        studio.shot(QStringLiteral("01-home-empty"));
        studio.click(QStringLiteral("tabMe"));
        studio.shot(QStringLiteral("02-me-signed-out"));
        studio.dialog(QStringLiteral("login"));
        studio.shot(QStringLiteral("03-login-sheet"));
        studio.click(QStringLiteral("qrToggle"));
        waitUntil([&] { return studio.has(QStringLiteral("qrCode")); }, 5000);
        studio.shot(QStringLiteral("04-login-qr"));
    }

    // Signed in, with notes.
    if (!signIn(server)) std::fprintf(stderr, "sign-in failed; later screens show the signed-out state\n");
    // Added after the signed-out round, whose home screen must be empty, and once for all sizes.
    // The rename and delete steps below stop short of confirming, so the next size finds the same
    // notes.
    addSampleNotes();
    for (const QSize size : sizes) {
        studio.setSize(size);
        studio.open(QStringLiteral("/home"));
        studio.shot(QStringLiteral("05-home"));
        studio.swipe(QStringLiteral("noteCard_0"), -200);
        studio.shot(QStringLiteral("05-home-swiped"));
        // Opened afresh so that the card is no longer swiped aside when its menu button is
        // clicked.
        studio.open(QStringLiteral("/home"));
        studio.click(QStringLiteral("noteMore_0"));
        studio.shot(QStringLiteral("06-note-menu"));
        Runtime::notices().showToast(QStringLiteral("已复制客服微信号，请打开微信添加朋友以联系客服。"));
        studio.shot(QStringLiteral("06-note-menu-toast"));
        // Takes the toast away before the rename picture, which is to show the dialog alone.
        Runtime::notices().removeAll();
        studio.click(QStringLiteral("menuRename"));
        studio.shot(QStringLiteral("07-rename"));
        Runtime::notices().showLoading(QStringLiteral("首次启动，准备中…"), 5000);
        studio.shot(QStringLiteral("07-rename-loading"));
        studio.open(QStringLiteral("/home"));
        studio.click(QStringLiteral("noteMore_1"));
        studio.click(QStringLiteral("menuDelete"));
        studio.shot(QStringLiteral("08-delete-confirm"));
        studio.open(QStringLiteral("/home"));
        studio.dialog(QStringLiteral("permission"));
        studio.shot(QStringLiteral("09-permission"));
        studio.open(QStringLiteral("/home"));
        studio.click(QStringLiteral("tabMe"));
        wait(600);
        studio.shot(QStringLiteral("10-me"));
        studio.dialog(QStringLiteral("about"));
        studio.shot(QStringLiteral("11-about"));
        studio.open(QStringLiteral("/account"));
        wait(800);
        studio.shot(QStringLiteral("12-account"));
        studio.click(QStringLiteral("deregisterCard"));
        studio.shot(QStringLiteral("12-account-deregister"));
        studio.open(QStringLiteral("/more"));
        studio.shot(QStringLiteral("13-settings"));

        studio.open(QStringLiteral("/home"));
        studio.dialog(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), false}});
        studio.shot(QStringLiteral("14-picker"));
        studio.click(QStringLiteral("saveButton"));
        studio.shot(QStringLiteral("14-picker-toast"));
        studio.click(QStringLiteral("targetRow"));
        waitUntil([&] { return studio.has(QStringLiteral("language_0")); }, 5000);
        studio.shot(QStringLiteral("15-language-sheet"));
        studio.open(QStringLiteral("/home"));
        studio.dialog(QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), true}});
        studio.click(QStringLiteral("engineRow"));
        waitUntil([&] { return studio.has(QStringLiteral("engine_0")); }, 5000);
        studio.shot(QStringLiteral("16-engine-sheet"));

        studio.open(QStringLiteral("/more"));
        studio.dialog(
            QStringLiteral("update"),
            {{QStringLiteral("title"), QStringLiteral("发现新版本 1.2.0")},
             {QStringLiteral("description"), QStringLiteral("修复了若干问题，提升了同传的稳定性。")},
             {QStringLiteral("url"), QStringLiteral("https://lingora.example/download")}});
        studio.shot(QStringLiteral("17-update"));
        studio.open(QStringLiteral("/more"));
        Runtime::notices().showLoading(QStringLiteral("首次启动，准备中…"), 5000);
        studio.shot(QStringLiteral("18-loading-notice"));
        studio.open(QStringLiteral("/more"));
        NoticeCenter::installed().showSmartVoiceCheckLoading(
            nullptr, [] {}, [] {}, nullptr);
        wait(3300);
        studio.shot(QStringLiteral("19-connection-wait"));
        studio.open(QStringLiteral("/more"));
        Runtime::notices().showToast(QStringLiteral("已复制客服微信号，请打开微信添加朋友以联系客服。"));
        studio.shot(QStringLiteral("20-toast"));
        // The same dialog once per transport; the transport's name at the end of the file name
        // keeps the two pictures apart.
        for (const QString& transport : {QStringLiteral("quic"), QStringLiteral("tcp")}) {
            studio.open(QStringLiteral("/more"));
            studio.dialog(QStringLiteral("liveNetworkStatus"),
                          {{QStringLiteral("engineName"), QStringLiteral("Echo Translate")},
                           {QStringLiteral("transcribeLanguage"), QStringLiteral("en-US")},
                           {QStringLiteral("targetLanguage"), QStringLiteral("zh-CN")},
                           {QStringLiteral("endpoint"), QStringLiteral("203.0.113.7:443")},
                           {QStringLiteral("transportName"), transport}});
            studio.shot(QStringLiteral("24-live-network-status-") + transport);
        }
        // The note viewer of the first sample note, its AI summary, and the polish dialog.
        if (const auto note = runBlocking(NoteProvider::instance().getNote(1))) {
            // The sample notes name an audio file but none was written, so one is made here:
            // 16,000 samples of two bytes for 30 seconds, 960,000 bytes of silence. The folder is
            // created first because open() does not create it.
            if (const auto raw = FileUtil::recordingPath(note->audio.value_or(QString()))) {
                QDir().mkpath(FileUtil::recordingsDir());
                QFile pcm(*raw);
                if (pcm.open(QIODevice::WriteOnly)) pcm.write(QByteArray(16000 * 2 * 30, '\0'));
            }
            studio.open(QStringLiteral("/note_view"), {{QStringLiteral("id"), QStringLiteral("1")}});
            wait(2200);
            studio.shot(QStringLiteral("25-note-view"));
            studio.click(QStringLiteral("chip2"));
            studio.shot(QStringLiteral("25-note-view-chip"));
            studio.click(QStringLiteral("menuButton"));
            studio.shot(QStringLiteral("25-note-view-menu"));
            studio.click(QStringLiteral("menuAi"));
            wait(1500);
            studio.shot(QStringLiteral("26-summary-sheet"));
            studio.click(QStringLiteral("aiClose"));
            studio.open(QStringLiteral("/ai_summary"), {{QStringLiteral("note"), note->toJson()}});
            wait(2500);
            studio.shot(QStringLiteral("27-summary-page"));
            studio.open(QStringLiteral("/note_view"), {{QStringLiteral("id"), QStringLiteral("1")}});
            wait(2200);
            // The texts are those of section 2 in sampleTranscript(), so the dialog matches the
            // note behind it.
            studio.dialog(QStringLiteral("aiRepair"),
                          {{QStringLiteral("original"), QStringLiteral("Sentence 2 of the lecture.")},
                           {QStringLiteral("translation"), QStringLiteral("讲座的第2句。")}});
            studio.shot(QStringLiteral("28-polish-dialog"));
        }
        // The line selection: the server's lines and an unreachable one; the second line chosen.
        QStringList lines = Settings::global().recognitionLines();
        // The loop comes by once per size and the settings keep the list, so the line is added
        // only if absent. Names under "invalid" are reserved and never resolve, which makes it
        // unreachable.
        if (!lines.contains(QStringLiteral("line9.lingora.invalid:443")))
            lines.append(QStringLiteral("line9.lingora.invalid:443"));
        Settings::global().recognitionLinesRefreshed(lines);
        // value(1) is the second line; unlike indexing with [], it yields an empty string if the
        // list is shorter.
        Settings::storage().setEndpoint(lines.value(1));
        studio.open(QStringLiteral("/networkSelectionPage"));
        wait(2500);
        studio.shot(QStringLiteral("28-line-selection"));
        studio.open(QStringLiteral("/more"));
        studio.dialog(QStringLiteral("networkSelection"), {{QStringLiteral("inDialog"), true}});
        wait(2500);
        studio.shot(QStringLiteral("29-line-selection-dialog"));
        studio.open(QStringLiteral("/net_check"));
        wait(5000);
        studio.shot(QStringLiteral("30-net-check"));
        // Picture translation: a printed page read on this machine, translated by the server's
        // test engine.
        studio.open(QStringLiteral("/vision"));
        studio.shot(QStringLiteral("31-vision-empty"));
        if (auto* vision = studio.root()->findChild<VisionController*>(QStringLiteral("visionController"))) {
            translation::Engine engine;
            engine.set_id("voxilo-test");
            engine.set_name("Voxilo Test");
            // Stored before load() starts, so the translation of the page runs with the test
            // engine.
            Settings::storage().saveTranslateEngine(engine);
            // As a camera takes a page: off-white paper, the print large.
            auto loaded = spawn(vision->load(test::printedPage(
                {QStringLiteral("SEVEN BLUE HORSES"), QStringLiteral("A RED RIVER AT NIGHT")},
                {.width = 1000,
                 .height = 520,
                 .paper = QColor(250, 248, 240),
                 .fontPixels = 56,
                 .left = 70,
                 .firstBaseline = 200,
                 .lineStep = 130})));
            // Recognition and translation run while events are processed, hence the generous
            // limit.
            waitUntil([&] { return loaded->done; }, 60'000);
            wait(300);
            studio.shot(QStringLiteral("31-vision"));
            // Drops the choice again so that it does not reach beyond this step; the session below
            // stores its own.
            Settings::storage().preferences().remove(keys::translateEngine);
        }
        // A session over a WAV file, against the server's script recogniser and test engine.
        translation::Engine engine;
        engine.set_id("voxilo-test");
        engine.set_name("Voxilo Test");
        Settings::storage().saveTranslateEngine(engine);
        studio.open(QStringLiteral("/transcribe"));
        // With the pauses in open() and shot() the picture is taken about 4.5 seconds in, while
        // the ten-second tone is still playing.
        wait(4000);
        studio.shot(QStringLiteral("21-transcribe"));
        studio.click(QStringLiteral("micButton"));
        studio.shot(QStringLiteral("22-transcribe-paused"));
        studio.click(QStringLiteral("settingsButton"));
        studio.shot(QStringLiteral("23-session-settings"));
        // The screen sessions: how to start, the mode menu, and copy mode translating a copied text.
        studio.open(QStringLiteral("/record_screen_transcribe"));
        wait(1600);
        studio.shot(QStringLiteral("31-record-screen-transcribe"));
        studio.open(QStringLiteral("/image_screen_transcribe"));
        wait(1600);
        studio.shot(QStringLiteral("32-image-screen-transcribe"));
        studio.click(QStringLiteral("modeTitle"));
        studio.shot(QStringLiteral("33-image-screen-transcribe-modes"));
        studio.click(QStringLiteral("mode-复制模式"));
        wait(300);
        studio.click(QStringLiteral("micButton"));
        // Copied after the session was started, so it arrives as a change during the session and
        // not as something already on the clipboard.
        UiServices::clipboard().setText(QStringLiteral("The meeting starts at nine tomorrow morning."));
        wait(4000);
        studio.shot(QStringLiteral("34-image-screen-transcribe-copy"));
        studio.close();
        // Without this the next size's picker and engine pictures would start with the test engine
        // chosen. The window is closed first, so no session is running when the setting goes.
        Settings::storage().preferences().remove(keys::translateEngine);
    }
    studio.close();

    std::printf("%d screenshots in %s, %d overflows\n", studio.count(), qPrintable(out), studio.overflows());
    // The client side is taken down while the server still runs; stopping the server first would
    // cut connections that are in use.
    Runtime::reset();
    server.stop();
    return check && studio.overflows() > 0 ? 2 : 0;
}
