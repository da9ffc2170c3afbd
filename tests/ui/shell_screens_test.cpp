// The shell's screens and shared pieces: notices, dialogs, routes and the settings page.
#include "screen_test.h"

#include "find_item.h"

#include "app_global.h"
#include "dialogs.h"
#include "events.h"
#include "more_controller.h"
#include "network_checker.h"
#include "notice_center.h"
#include "paths.h"
#include "root_controller.h"
#include "router.h"
#include "settings.h"
#include "shell_geometry.h"
#include "storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QQmlComponent>
#include <QTest>

namespace lingora::test {
namespace {

// Adds nothing to ScreenTest; the separate class gives the settings tests their own suite name.
class SettingsPageTest : public ScreenTest {};

// The order in the name is auto save, auto gain, echo cancel, spoken audio. One switch is turned
// off and one on, so a default returned after the restart could not pass for a stored choice.
TEST_F(SettingsPageTest, SwitchesStartOnOnOnOffAndPersistWhenTapped) {
    show(QStringLiteral("App/MorePage.qml"));
    EXPECT_TRUE(property(QStringLiteral("autoSaveSwitch"), "checked").toBool());
    EXPECT_TRUE(property(QStringLiteral("autoGainSwitch"), "checked").toBool());
    EXPECT_TRUE(property(QStringLiteral("echoCancelSwitch"), "checked").toBool());
    EXPECT_FALSE(property(QStringLiteral("spokenAudioSwitch"), "checked").toBool());

    click(QStringLiteral("echoCancelSwitch"));
    click(QStringLiteral("spokenAudioSwitch"));
    EXPECT_FALSE(Settings::global().echoCancel());
    EXPECT_TRUE(Settings::global().spokenAudio());
    EXPECT_FALSE(property(QStringLiteral("echoCancelSwitch"), "checked").toBool());

    // From here the values are read through storage, so a choice held just in memory would fail.
    restartProcess();
    EXPECT_FALSE(Settings::storage().getEchoCancel());
    EXPECT_TRUE(Settings::storage().getSpokenAudio());
}

// A switch whose choice cannot be stored (here the preferences folder cannot be created) stays
// as it was and says why, instead of taking the page down with an uncaught error.
TEST_F(SettingsPageTest, ASwitchThatCannotBeSavedStaysAndSaysWhy) {
    show(QStringLiteral("App/MorePage.qml"));
    ASSERT_TRUE(Settings::global().autoSave());
    // The parent folder has to exist, or the blocking file below could not be created in it.
    QDir().mkpath(QFileInfo(paths::appDataDir()).absolutePath());
    // A plain file takes the path where the preferences folder belongs. Opening it for writing
    // creates it, and the folder cannot be made while it is there.
    QFile blocker(paths::appDataDir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The recorder goes in before the tap, so the message lands in a list instead of on screen.
    // Runtime owns it from here on; the raw pointer below is good until other notices are set.
    Runtime::setNotices(std::make_unique<RecordingNotices>());
    auto* recorded = static_cast<RecordingNotices*>(&Runtime::notices());

    click(QStringLiteral("autoSaveSwitch"));
    EXPECT_TRUE(Settings::global().autoSave());
    EXPECT_TRUE(property(QStringLiteral("autoSaveSwitch"), "checked").toBool());
    // Exactly one message is expected, and the fatal check also keeps first() from being called on
    // an empty list.
    ASSERT_EQ(recorded->texts().size(), 1);
    EXPECT_TRUE(recorded->texts().first().startsWith("Error: cannot save preferences"))
        << recorded->texts().first().toStdString();
    // Frees the path again so that the folder can be created afterwards.
    QFile::remove(paths::appDataDir());
}

// Both menus act on Settings::global() at once, and the restart brings back 5 seconds and 700 ms,
// which shows that neither choice was stored.
TEST_F(SettingsPageTest, IntervalChoiceShowsAtOnceAndIsNotKeptAcrossRestarts) {
    show(QStringLiteral("App/MorePage.qml"));
    click(QStringLiteral("intervalMenu"));
    // Entries are named after their value: choice_2 stands for 2 seconds here and choice_500 for
    // 500 ms in the pause menu.
    click(QStringLiteral("choice_2"));
    EXPECT_EQ(Settings::global().maxBufferSeconds(), 2);
    EXPECT_EQ(property(QStringLiteral("intervalRow"), "subtitle").toString(),
              QStringLiteral("同传翻译不超过2秒"));
    EXPECT_TRUE(text(QStringLiteral("valueText")).startsWith(QStringLiteral("2")));

    click(QStringLiteral("pauseMenu"));
    click(QStringLiteral("choice_500"));
    EXPECT_EQ(Settings::global().pauseThresholdMs(), 500);

    restartProcess();
    EXPECT_EQ(Settings::global().maxBufferSeconds(), 5);
    EXPECT_EQ(Settings::global().pauseThresholdMs(), 700);
}

// Titles start at one line whatever their glyph's width, and the drop-down opens as a card in the
// product's style that stays inside the window, near the right edge as well.
TEST_F(SettingsPageTest, RowsAlignTheirTitlesAndTheDropDownStaysInsideTheWindow) {
    for (const QSize size : {QSize(360, 690), QSize(600, 800), QSize(1280, 900)}) {
        SCOPED_TRACE(size.width());
        show(QStringLiteral("App/MorePage.qml"), {}, size);
        const QStringList rows = {"autoSaveRow", "autoGainRow", "echoCancelRow", "spokenAudioRow",
                                  "intervalRow", "pauseRow",    "termsRow",      "privacyRow"};
        // The first row's title sets the line. Positions are taken in scene coordinates because
        // each title sits inside its own row, and half a pixel is allowed for rounding.
        const qreal x = item(rows.first() + "Title")->mapToScene({0, 0}).x();
        for (const QString& row : rows)
            EXPECT_NEAR(item(row + "Title")->mapToScene({0, 0}).x(), x, 0.5) << row.toStdString();

        click(QStringLiteral("pauseMenu"));
        // The drop-down needs time to open before its entries can be measured.
        settleScene(300);
        auto* menu = object(QStringLiteral("choices"));
        ASSERT_NE(menu, nullptr);
        // The card is not the menu itself but its background item, so colour and radius are read
        // from there.
        auto* card = menu->property("background").value<QQuickItem*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->property("color").value<QColor>(), QColor(Qt::white));
        EXPECT_GT(card->property("radius").toReal(), 0);
        for (const char* choice : {"choice_1500", "choice_500"}) {
            auto* entry = item(QString::fromLatin1(choice));
            ASSERT_TRUE(entry && entry->isVisible()) << choice;
            // The entry's whole rectangle is mapped to the scene; contains() then fails as soon as
            // one edge lies outside the window.
            const QRectF r = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(r))
                << choice << " inside the window";
            const QFont font = item(QString::fromLatin1(choice) + "Label")->property("font").value<QFont>();
            EXPECT_EQ(font.family(), QStringLiteral("WenQuanYi Micro Hei"));
        }
        expectFits(QStringLiteral("settings drop-down"));
        click(QStringLiteral("choice_500"));
        EXPECT_EQ(Settings::global().pauseThresholdMs(), 500);
    }
}

// The controller is driven without a page. The cases share one Settings and run in order: the
// blank text expects 10 because the case before it set 10. A pause that does not parse gives 1000,
// not the 700 ms a fresh start has.
TEST_F(SettingsPageTest, ValueTextsThatDoNotParseFallBack) {
    MoreController more;
    const struct {
        const char* field;
        const char* text;
        int expected;
    } cases[] = {
        {"maxBufferSeconds", "abc", 5},
        {"pauseThresholdMs", "x1", 1000},
        {"maxBufferSeconds", "10", 10},
        {"maxBufferSeconds", "  ", 10}, // blank: nothing changes
    };
    for (const auto& c : cases) {
        more.choose(QString::fromLatin1(c.field), QString::fromLatin1(c.text));
        // The field name decides which of the two settings is read back.
        const int now = QLatin1String(c.field) == QLatin1String("maxBufferSeconds")
                            ? Settings::global().maxBufferSeconds()
                            : Settings::global().pauseThresholdMs();
        EXPECT_EQ(now, c.expected) << c.field << " " << c.text;
    }
}

TEST_F(SettingsPageTest, DocumentsOpenInTheSystemBrowser) {
    show(QStringLiteral("App/MorePage.qml"));
    click(QStringLiteral("termsRow"));
    click(QStringLiteral("privacyRow"));
    // The taps end up in a recorded list, in tapping order. Its size is checked fatally before the
    // entries are indexed.
    ASSERT_EQ(urls->opened.size(), 2);
    EXPECT_EQ(urls->opened[0], MoreController::documentUrl(QStringLiteral("terms")));
    EXPECT_EQ(urls->opened[1], MoreController::documentUrl(QStringLiteral("privacy")));
}

} // namespace
} // namespace lingora::test

namespace lingora::test {
namespace {

// These tests raise most notices through Runtime::notices() and read their state back from the
// installed centre, so both have to lead to the same notices.
class NoticesTest : public ScreenTest {
  protected:
    NoticeCenter& center() { return NoticeCenter::installed(); }
};

// A dialog or sheet of the shell's own: a confirmation opened through Dialogs, or a plain sheet.
class PopupTest : public ScreenTest {
  protected:
    // Hides where a popup's state comes from. A confirmation has an awaited outcome from Dialogs,
    // while a plain sheet has none and is asked through its own finished and result properties.
    struct Opened {
        // Turns null when the popup is destroyed, and is null from the start if a sheet could not
        // be created.
        QPointer<QObject> popup;
        std::shared_ptr<Outcome<QVariant>> awaited; // through Dialogs
        // With an outcome the popup is not touched, so this still works after a confirmation is
        // gone. For a sheet the popup must be alive.
        bool closed() const { return awaited ? awaited->done : popup->property("finished").toBool(); }
        // A confirmation that is still open has no value yet and gives an invalid variant.
        QVariant result() const {
            return awaited ? awaited->value.value_or(QVariant()) : popup->property("result");
        }
    };
    // Title and content are filled in where the caller left them out, so a test passes just what
    // it varies.
    Opened openConfirm(QVariantMap props = {}) {
        if (!props.contains(QStringLiteral("title")))
            props.insert(QStringLiteral("title"), QStringLiteral("系统提示"));
        if (!props.contains(QStringLiteral("content")))
            props.insert(QStringLiteral("content"), QStringLiteral("确定要将此设备下线吗?"));
        Opened o;
        o.awaited = spawn(Dialogs::instance().open(QStringLiteral("confirm"), props));
        pump();
        settleScene();
        // Looked up by object name after the events have run, since the spawned task hands back no
        // pointer to the dialog.
        o.popup = object(QStringLiteral("confirm"));
        return o;
    }
    // A sheet with a 300-pixel body, as the feature modules build theirs.
    Opened openSheet(const QVariantMap& props = {}) {
        Opened o;
        QQmlComponent component(engine.get());
        component.setData(
            "import QtQuick\nimport Lingora.Ui\n"
            "BottomSheet { objectName: \"probeSheet\"\n"
            "  Rectangle { objectName: \"probeSheetBody\"; width: 360; height: 300; color: \"white\" } }\n",
            QUrl());
        // Creation is split in two so that the parent and the properties are in place before
        // completeCreate() finishes the object and its completion handlers run.
        QObject* sheet = component.beginCreate(engine->rootContext());
        // ADD_FAILURE is used because FAIL needs a function returning void. The caller gets an
        // empty Opened and has to check popup before using it.
        if (!sheet) {
            ADD_FAILURE() << component.errorString().toStdString();
            return o;
        }
        // The frame becomes the owner, so the sheet goes with it unless a test deletes it sooner.
        sheet->setParent(item(QStringLiteral("appFrame")));
        for (auto it = props.begin(); it != props.end(); ++it)
            sheet->setProperty(qPrintable(it.key()), it.value());
        component.completeCreate();
        // The sheet's type exists only in QML, so open is called by name.
        QMetaObject::invokeMethod(sheet, "open");
        pump();
        settleScene();
        o.popup = sheet;
        return o;
    }
    // In scene coordinates, as pressAt() expects. A missing item gives (0, 0).
    QPointF centreOf(const QString& name) {
        auto* i = item(name);
        return i ? i->mapToScene(QPointF(i->width() / 2, i->height() / 2)) : QPointF();
    }
    // Clicks a position instead of a named item, so whatever lies on top at that point takes the
    // tap.
    void pressAt(QPointF at) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
        pump();
    }
};

// Each duration is checked from both sides: the toast is still there after 1990 ms and gone 10 ms
// later, and the notice given 10,000 ms is there after 9990 and gone after 10 more.
TEST_F(NoticesTest, TextNoticesLastTheirDurationAndDoNotBlock) {
    show(QStringLiteral("App/MorePage.qml"));
    Runtime::notices().showToast(QStringLiteral("已保存"));
    pump();
    EXPECT_TRUE(shown(QStringLiteral("toast")));
    EXPECT_EQ(text(QStringLiteral("toastText")), QStringLiteral("已保存"));
    click(QStringLiteral("spokenAudioSwitch"));
    EXPECT_TRUE(Settings::global().spokenAudio()) << "a text notice does not block taps";
    pump(1990);
    EXPECT_TRUE(center().toastVisible());
    pump(10);
    EXPECT_FALSE(shown(QStringLiteral("toast")));
    Runtime::notices().showNotice(QStringLiteral("数据库"), 10'000);
    pump(9990);
    EXPECT_TRUE(center().toastVisible());
    pump(10);
    EXPECT_FALSE(center().toastVisible());
}

// The notice is allowed 5000 ms but is removed after 1000, so it is the removal and not its own
// limit that lets taps through again.
TEST_F(NoticesTest, ALoadingNoticeBlocksTapsUntilRemoved) {
    show(QStringLiteral("App/MorePage.qml"));
    Runtime::notices().showLoading(QStringLiteral("首次启动，准备中…"), 5000);
    pump();
    EXPECT_TRUE(shown(QStringLiteral("loadingNotice")));
    click(QStringLiteral("spokenAudioSwitch"));
    EXPECT_FALSE(Settings::global().spokenAudio()) << "the loading notice swallows the tap";
    pump(1000);
    Runtime::notices().removeAll();
    pump();
    EXPECT_FALSE(shown(QStringLiteral("loadingNotice")));
    click(QStringLiteral("spokenAudioSwitch"));
    EXPECT_TRUE(Settings::global().spokenAudio());
}

// Collects both directions of the connection wait: the two functions the notice hands out, and
// counts of the callbacks it makes. The callbacks refer to the probe, so it must outlive the
// notice.
struct WaitProbe {
    std::function<void()> close;
    std::function<void(QString)> setStatus;
    int switches = 0;
    int timeouts = 0;
};

// The first and last arguments receive functions from the notice, one to close it and one to
// change its text. The middle two are called when the link is tapped and when the wait times out.
void openWait(NoticeCenter& c, WaitProbe& p) {
    c.showSmartVoiceCheckLoading([&p](std::function<void()> f) { p.close = std::move(f); },
                                 [&p] { ++p.switches; }, [&p] { ++p.timeouts; },
                                 [&p](std::function<void(QString)> f) { p.setStatus = std::move(f); });
}

// Follows one wait through its whole life: the link appears at 3000 ms, a tap on it is counted,
// the text changes, and the timeout ends the notice.
TEST_F(NoticesTest, ConnectionWaitShowsTheSwitchLinkAfterThreeSecondsAndTimesOutOnce) {
    show(QStringLiteral("App/MorePage.qml"));
    WaitProbe p;
    openWait(center(), p);
    pump();
    EXPECT_EQ(text(QStringLiteral("loadingText")),
              QStringLiteral("正在连接语音服务（请不要使用任何加速器或代理）..."));
    EXPECT_FALSE(shown(QStringLiteral("switchLineLink")));
    pump(3000);
    ASSERT_TRUE(shown(QStringLiteral("switchLineLink")));
    click(QStringLiteral("switchLineLink"));
    EXPECT_EQ(p.switches, 1);
    p.setStatus(QStringLiteral("正在切换线路"));
    pump();
    EXPECT_EQ(text(QStringLiteral("loadingText")), QStringLiteral("正在切换线路"));
    // Together with the 3000 ms above this is exactly the timeout, so neither the tap on the link
    // nor the new text may restart the clock.
    pump(NoticeCenter::connectionTimeoutMs - 3000);
    EXPECT_EQ(p.timeouts, 1);
    EXPECT_FALSE(center().loadingVisible());
    // The functions handed out can still be called after the notice has ended. They must not bring
    // it back or count a second timeout, even after another full period.
    p.close();
    p.close();
    p.setStatus(QStringLiteral("ignored"));
    pump(NoticeCenter::connectionTimeoutMs);
    EXPECT_EQ(p.timeouts, 1);
    EXPECT_FALSE(center().loadingVisible());
}

// One timer shows the link and the other reports the timeout. Ending the wait at 2000 ms comes
// before both, and the full period afterwards gives each the chance to fire wrongly.
TEST_F(NoticesTest, ClosingEarlyOrRemovingAllStopsBothTimers) {
    for (bool viaRemoveAll : {false, true}) {
        // A new probe for each round: the callbacks hold a reference to it, so a timer left
        // running would outlive what it points to.
        WaitProbe p;
        openWait(center(), p);
        pump(2000);
        if (viaRemoveAll)
            center().removeAll();
        else
            p.close();
        pump(NoticeCenter::connectionTimeoutMs);
        EXPECT_FALSE(center().switchLinkVisible()) << viaRemoveAll;
        EXPECT_EQ(p.timeouts, 0) << viaRemoveAll;
        EXPECT_FALSE(center().loadingVisible());
        p.close(); // still safe
    }
}

// Checks the stacking from bottom to top: popup, loading notice, text notice. The items are found
// by what lies topmost at a point, which is what a user would see and hit.
TEST_F(PopupTest, NoticesLieAboveAnOpenDialogOrSheet) {
    for (const bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "dialog");
        show(QStringLiteral("Ui/PendingScreen.qml"));
        // The confirmation is made dismissible on purpose. Otherwise Escape and a tap outside
        // would leave it open anyway, and the blocking check below would prove nothing for them.
        const Opened opened = sheet ? openSheet() : openConfirm({{QStringLiteral("dismissible"), true}});
        const QString inside = sheet ? QStringLiteral("probeSheetBody") : QStringLiteral("dialogConfirm");
        ASSERT_TRUE(shown(inside));

        Runtime::notices().showToast(QStringLiteral("请选择翻译引擎"));
        pump();
        auto* toast = item(QStringLiteral("toast"));
        ASSERT_NE(toast, nullptr);
        // Kept as a point, because the same spot is probed again once the loading notice has come
        // up.
        const QPointF toastAt = toast->mapToScene(QPointF(toast->width() / 2, toast->height() / 2));
        EXPECT_TRUE(isWithin(topmostAt(toastAt), toast)) << "the text notice is what a user sees there";

        Runtime::notices().showLoading(QStringLiteral("首次启动，准备中…"), 5000);
        pump();
        auto* loading = item(QStringLiteral("loadingNotice"));
        ASSERT_TRUE(loading && loading->isVisible());
        // Compared with the notice's parent, so an item beside the notice that does the covering
        // counts as well as the notice itself.
        EXPECT_TRUE(isWithin(topmostAt(centreOf(inside)), loading->parentItem()))
            << "the loading notice covers the popup";
        EXPECT_TRUE(isWithin(topmostAt(toastAt), toast)) << "a text notice stays above a loading notice";

        // Neither a tap on the popup, nor one outside it, nor Escape gets through.
        pressAt(centreOf(inside));
        pressAt(QPointF(5, 5));
        pressKey(Qt::Key_Escape);
        EXPECT_FALSE(opened.closed());

        Runtime::notices().removeAll();
        pump();
        // The sheet's body is a bare rectangle with nothing to tap, so Escape closes it; the
        // confirmation is closed with its own button.
        if (sheet)
            pressKey(Qt::Key_Escape);
        else
            pressAt(centreOf(inside));
        EXPECT_TRUE(opened.closed()) << "the popup answers again once the loading notice has ended";
        Dialogs::instance().closeAll();
        // The sheet was not opened through Dialogs, so closeAll() does not know it and it is
        // deleted by hand.
        if (sheet) delete opened.popup.data();
        // Objects waiting for deleteLater() are destroyed now, so that the next round cannot find
        // an old popup by its object name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Shows first that the focused switch answers the space bar, then that the same key and three
// others end up inside the notice. Without the first step, an unchanged switch could just mean
// that it never had focus.
TEST_F(NoticesTest, ALoadingNoticeTakesEveryKeyFromThePage) {
    show(QStringLiteral("App/MorePage.qml"));
    // Key presses go to the focus item of the active window, so the window needs focus before the
    // switch can have it.
    focusWindow();
    auto* toggle = item(QStringLiteral("autoSaveSwitch"));
    ASSERT_NE(toggle, nullptr);
    toggle->forceActiveFocus();
    pressKey(Qt::Key_Space);
    ASSERT_FALSE(Settings::global().autoSave()) << "the focused switch answers the space bar";

    // Records the items key presses are delivered to.
    struct KeyProbe : QObject {
        // Guarded pointers, since an item may be destroyed between the key press and the check;
        // such an entry fails as "gone".
        QList<QPointer<QQuickItem>> receivers;
        // On the application object this sees events for the other objects too, so just key
        // presses to Quick items are noted. Returning false lets each event go on to its receiver.
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::KeyPress)
                if (auto* i = qobject_cast<QQuickItem*>(o)) receivers << i;
            return false;
        }
    } probe;
    // Installed after the first space press, which rightly went to the switch and must not be
    // counted.
    qApp->installEventFilter(&probe);
    Runtime::notices().showLoading(QStringLiteral("首次启动，准备中…"), 5000);
    pump();
    for (const auto key : {Qt::Key_Escape, Qt::Key_Back, Qt::Key_Space, Qt::Key_Return})
        pressKey(key);
    qApp->removeEventFilter(&probe);

    // Auto save was turned off by the first space press; a second one getting through would have
    // turned it on again.
    EXPECT_FALSE(Settings::global().autoSave());
    const auto* notice = item(QStringLiteral("loadingNotice"));
    ASSERT_NE(notice, nullptr);
    // With no receivers at all the loop below would pass without having checked anything.
    EXPECT_FALSE(probe.receivers.isEmpty());
    for (const auto& r : probe.receivers)
        EXPECT_TRUE(r && isWithin(r, notice->parentItem())) << (r ? r->metaObject()->className() : "gone");
}

// Each case is tried with Escape and with a tap outside, and both must agree. A dismissed
// confirmation answers false, while a dismissed sheet gives an invalid variant, meaning no result.
TEST_F(PopupTest, OnlyADismissibleDialogOrSheetClosesOnEscapeOrATapOutside) {
    const struct {
        const char* what;
        bool sheet;
        QVariantMap props;
        bool closes;
        // Compared just for the cases that close; for the others it is left empty.
        QVariant result;
    } cases[] = {
        {"a confirmation: its actions decide", false, {}, false, {}},
        {"a confirmation opened as dismissible counts it as cancel",
         false,
         {{QStringLiteral("dismissible"), true}},
         true,
         false},
        {"an ordinary sheet closes with no result", true, {}, true, {}},
        {"a sheet made not dismissible", true, {{QStringLiteral("dismissible"), false}}, false, {}},
    };
    // Shown once for all rounds, which is why every round below clears away its own popup.
    show(QStringLiteral("Ui/PendingScreen.qml"));
    for (const auto& c : cases) {
        for (const bool escape : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (escape ? ", Escape" : ", tap outside"));
            const Opened opened = c.sheet ? openSheet(c.props) : openConfirm(c.props);
            // Stops here if the popup was not created, before closed() would dereference a null
            // sheet.
            ASSERT_TRUE(opened.popup);
            if (escape)
                pressKey(Qt::Key_Escape);
            else
                pressAt(QPointF(5, 5));
            EXPECT_EQ(opened.closed(), c.closes);
            if (c.closes) EXPECT_EQ(opened.result(), c.result);
            Dialogs::instance().closeAll();
            // Deleted after the checks, because a sheet's state and result are read from the
            // object itself.
            if (c.sheet) delete opened.popup.data();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            pump();
        }
    }
}

// Every state is built at both sizes and measured with the same check. An entry names a screen and
// a step that brings it into the state worth measuring.
TEST_F(PopupTest, ShellScreensFitTheDesignSizeAndTheMainWindow) {
    const struct {
        const char* what;
        QString screen;
        // Runs after the screen is shown, so it can tap items or open popups on it.
        std::function<void()> then;
    } screens[] = {
        {"settings", QStringLiteral("App/MorePage.qml"), [] {}},
        {"settings with a drop-down open", QStringLiteral("App/MorePage.qml"),
         [this] { click(QStringLiteral("pauseMenu")); }},
        {"a confirmation", QStringLiteral("Ui/PendingScreen.qml"),
         [this] {
             // No title is given, so openConfirm() adds its default one.
             openConfirm({{QStringLiteral("content"),
                           QStringLiteral("正在录音，确认退出吗？退出后当前录音将会丢失。")},
                          {QStringLiteral("confirmLabel"), QStringLiteral("确定退出")},
                          {QStringLiteral("cancelLabel"), QStringLiteral("继续同传")}});
         }},
        {"the connection-wait notice with its link", QStringLiteral("App/MorePage.qml"),
         [this] {
             // Nobody closes this notice or changes its text, so the two callbacks that would
             // receive those functions are null.
             NoticeCenter::installed().showSmartVoiceCheckLoading(
                 nullptr, [] {}, [] {}, nullptr);
             // Waits until the link has appeared, so that it is part of what is measured.
             pump(NoticeCenter::switchLinkDelayMs);
         }},
        {"a long text notice over a sheet", QStringLiteral("Ui/PendingScreen.qml"),
         [this] {
             openSheet();
             Runtime::notices().showToast(QStringLiteral("已复制客服微信号，请打开微信添加朋友以联系客服。"));
         }},
    };
    for (const QSize size : {QSize(360, 690), QSize(600, 800)}) {
        for (const auto& s : screens) {
            SCOPED_TRACE(s.what);
            ASSERT_NE(show(s.screen, {}, size), nullptr);
            s.then();
            pump();
            settleScene(100);
            expectFits(QString::fromUtf8(s.what));
        }
    }
    // Applies to the state the loops end in: the last table entry at the last size, with its toast
    // still up. The toast entry therefore has to stay last.
    expectWhollyShown(QStringLiteral("toast"));
}

// In the first case the icon's centre is at 180, so a 120 wide bubble starts at 120, and its top
// is 100 + 20 + 10 = 130. Near the right edge 348 - 75 = 273 would run out, so it becomes 360 - 8
// - 150 = 202. Near the bottom 670 + 40 passes 690, so the bubble goes above: 640 - 10 - 40 = 590.
// The tall icon would give 20 - 10 - 60 = -50, which is raised to 8.
TEST(ShellGeometry, TooltipPlacement) {
    const QSizeF window(360, 690);
    const struct {
        QRectF icon;
        QSizeF bubble;
        QPointF expected;
        const char* why;
    } cases[] = {
        {{170, 100, 20, 20}, {120, 40}, {120, 130}, "centred under the icon, 10 below"},
        {{340, 100, 16, 16}, {150, 40}, {202, 126}, "near the right edge: ends 8 inside it"},
        {{2, 100, 16, 16}, {150, 40}, {8, 126}, "near the left edge: starts 8 inside it"},
        {{170, 640, 20, 20}, {120, 40}, {120, 590}, "near the bottom: 10 above the icon"},
        {{170, 20, 20, 640}, {120, 60}, {120, 8}, "never higher than 8 from the top"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tooltipPosition(c.icon, c.bubble, window), c.expected) << c.why;
    // No bubble size is passed here. The top is the same 130, and the left edge lies 100 left of
    // the icon's centre at 180.
    EXPECT_EQ(tooltipFirstPosition({170, 100, 20, 20}), QPointF(80, 130));
}

// The button's free space is 360 - 56 = 304 across and 690 - 56 = 634 down. Alignment (1, 1) takes
// all of it, and the offset then gives 304 - 80 = 224 and 634 - 158 = 476.
TEST(ShellGeometry, FloatingButtonAtTheBottomRightMovedByTheOffset) {
    EXPECT_EQ(floatingButtonPosition({1, 1}, {-80, -158}, {360, 690}, {56, 56}), QPointF(224, 476));
}

class RouterTest : public ScreenTest {};

// An unknown route must leave the stack alone, so the depth stays at the 1 of the initial route.
// The stack is listed from that route, /home, up to the newest.
TEST_F(RouterTest, RoutesOpenTheirScreensAndUnknownOnesAreIgnored) {
    show(QStringLiteral("Ui/PendingScreen.qml"));
    auto& router = Router::instance();
    router.push(QStringLiteral("/nowhere"));
    EXPECT_EQ(router.depth(), 1);
    router.push(QStringLiteral("/more"));
    pump();
    EXPECT_EQ(router.currentRoute(), QStringLiteral("/more"));
    EXPECT_NE(object(QStringLiteral("moreController")), nullptr);
    // Nothing is pumped after this push: route parameters and stack are up to date as soon as it
    // returns.
    router.push(QStringLiteral("/transcribe"), {{QStringLiteral("id"), QStringLiteral("4")}});
    EXPECT_EQ(router.currentParams().value(QStringLiteral("id")).toString(), QStringLiteral("4"));
    EXPECT_EQ(router.stack(),
              (QStringList{QStringLiteral("/home"), QStringLiteral("/more"), QStringLiteral("/transcribe")}));
}

// Works on the router without showing a screen. The awaiting task stays open while the route is on
// the stack and finishes after the pop, once pending events have run.
TEST_F(RouterTest, PushAndWaitCompletesWhenTheRouteIsLeft) {
    auto& router = Router::instance();
    auto visit = spawn(router.pushAndWait(QStringLiteral("/account")));
    pump();
    EXPECT_FALSE(visit->done);
    router.pop();
    pump();
    EXPECT_TRUE(visit->done);
    router.pop(); // never below the initial route
    EXPECT_EQ(router.depth(), 1);
}

TEST_F(RouterTest, EveryRouteHasAScreen) {
    for (const auto& route : Router::routes()) {
        // A new engine for each route, so no component loaded for an earlier one can help a later
        // one. It is declared before the component and so destroyed after it.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        const QUrl url = Router::componentFor(route.name);
        // The feature modules are not linked here.
        if (!url.toString().contains(QLatin1String("/Ui/")) &&
            !url.toString().contains(QLatin1String("/App/More")))
            continue;
        // The component is compiled but not instantiated. This catches missing files, bad imports
        // and syntax errors, with the error text in the failure message.
        QQmlComponent component(&engine, url);
        EXPECT_TRUE(component.isReady()) << route.name.toStdString() << component.errorString().toStdString();
    }
}

} // namespace
} // namespace lingora::test

namespace lingora::test {
namespace {

// Answers the startup queries at once with fixed data, so the first connection runs without a
// network. The count of address lookups shows how often that connection was made.
class QuietNetwork final : public StartupNetwork {
  public:
    QCoro::Task<std::optional<QString>> getPublicIP() override {
        ++lookups;
        co_return std::optional<QString>(QStringLiteral("203.0.113.5"));
    }
    QCoro::Task<QStringList> loadRpcList() override { co_return QStringList(); }
    QCoro::Task<QStringList> loadAllStt() override { co_return QStringList(); }
    // The lists above are empty, and value(0) then gives an empty string where indexing would be
    // out of range.
    QCoro::Task<LineResult> findBestEndpoint(QStringList l, bool) override {
        co_return LineResult{l.value(0), 9999, "TCP"};
    }
    int lookups = 0;
};

// Lets a test change the network by hand: kinds is what check() reports, and the kept listener is
// called to announce a change.
class FlippingInterfaces final : public ConnectivityService {
  public:
    QCoro::Task<QList<InterfaceKind>> check() override { co_return kinds; }
    void listen(Listener l) override { listener = std::move(l); }
    void stop() override { listener = nullptr; }
    // Starts with a connection, so the first check finds the network up.
    QList<InterfaceKind> kinds{InterfaceKind::Ethernet};
    Listener listener;
};

class RootTest : public ScreenTest {};

// Goes online, offline and online again. Each change is published, but the address lookup belongs
// to the first connection and must stay at one.
TEST_F(RootTest, NetworkChangesArePublishedAndTheFirstConnectionRunsOnce) {
    auto interfaces = std::make_shared<FlippingInterfaces>();
    // Installed before the controller starts, so that its first check already uses these
    // interfaces. The reachability function always says yes, which leaves the interface kinds to
    // decide.
    NetworkChecker::setInstance(
        std::make_unique<NetworkChecker>(interfaces, []() -> QCoro::Task<bool> { co_return true; }));
    auto network = std::make_shared<QuietNetwork>();
    std::vector<bool> published;
    // The subscription is declared after the list it writes to, so it is destroyed first and
    // cannot write to a list that is gone.
    auto sub =
        Runtime::bus().on<ConnectivityChangedEvent>([&](const auto& e) { published.push_back(e.connected); });

    RootController root;
    root.setStartupNetwork(network);
    root.start();
    pump(100);
    EXPECT_TRUE(root.online());
    EXPECT_EQ(network->lookups, 1);
    EXPECT_EQ(Settings::global().clientIp(), QStringLiteral("203.0.113.5"));

    for (auto kinds :
         {QList<InterfaceKind>{InterfaceKind::None}, QList<InterfaceKind>{InterfaceKind::Wifi}}) {
        // Both sources have to agree: the listener announces the change, and a later check() must
        // report the same kinds.
        interfaces->kinds = kinds;
        interfaces->listener(kinds);
        // A change takes effect after the debounce time, so each one is given that long plus a
        // margin before the next; closer together, the offline step could be swallowed.
        pump(NetworkChecker::debounceMs + 100);
    }
    EXPECT_EQ(published, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(network->lookups, 1) << "recovery does not run the first connection again";
}

// The default is 12 at a height of 690 and scales with it: 800 gives 12 * 800 / 690, about 13.9.
// It is worked out anew on every resize until a size has been saved.
TEST_F(RootTest, DefaultFontSizesFollowTheWindowHeight) {
    auto& storage = Settings::storage();
    RootController root;
    root.windowResized(600, 800);
    EXPECT_DOUBLE_EQ(storage.getOriginalFontSize(), 12.0 * 800 / 690);
    EXPECT_DOUBLE_EQ(storage.getTargetFontSize(), 12.0 * 800 / 690);
    root.windowResized(360, 690);
    EXPECT_DOUBLE_EQ(storage.getOriginalFontSize(), 12.0);
    // From here the target size counts as chosen, so the resize to 800 below leaves it at 18.
    storage.saveTargetFontSize(18);
    root.windowResized(600, 800);
    EXPECT_DOUBLE_EQ(storage.getTargetFontSize(), 18) << "a chosen size is kept";
}

// The first size sets the orientation without an event, and 620 by 820 is still upright. At 1000
// by 700 the width exceeds the height, which makes the single flip.
TEST_F(RootTest, OrientationFlipsArePublishedOnce) {
    int flips = 0;
    auto sub = Runtime::bus().on<OrientationEvent>([&](const auto&) { ++flips; });
    RootController root;
    root.windowResized(600, 800);
    root.windowResized(620, 820);
    pump();
    EXPECT_EQ(flips, 0);
    root.windowResized(1000, 700);
    pump();
    EXPECT_EQ(flips, 1);
}

} // namespace
} // namespace lingora::test
