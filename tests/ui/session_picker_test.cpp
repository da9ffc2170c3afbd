// The language and engine picker, alone and against a real server.
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "async.h"
#include "dialogs.h"
#include "notice_center.h"
#include "settings.h"
#include "storage.h"
#include "translation_picker.h"

#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// This stays at global scope because the macro declares a function that the plugin defines outside
// any namespace; inside lingora::test the name would not link.
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)

namespace lingora::test {
namespace {

// Base for the picker tests. Each test opens the dialog over a placeholder screen, works it by
// object name and then reads the outcome next to what Settings holds.
class PickerTest : public ScreenTest {
  protected:
    // The dialog's task is spawned, not waited for, so a test can tap while it is open. The shared
    // outcome has done set once the dialog has closed; its value is then true after saving and
    // false after a dismissal. sessionMode decides whether the translation switch row is shown.
    std::shared_ptr<Outcome<QVariant>> openPicker(bool sessionMode) {
        show(QStringLiteral("Ui/PendingScreen.qml"));
        auto result = spawn(Dialogs::instance().open(QStringLiteral("picker"),
                                                     {{QStringLiteral("showTranslateSwitch"), sessionMode}}));
        // Callers look up items straight after this returns, so the queued work of opening the
        // dialog has to run first.
        pump();
        return result;
    }
};

// No engine is stored beforehand, so the row shows the placeholder and saving is refused. The
// refusal must leave both the dialog and the storage as they were.
TEST_F(PickerTest, FirstUseShowsTheBuiltInLanguagesAndRefusesToSaveWithoutAnEngine) {
    auto result = openPicker(false);
    const QString english = QString::fromStdString(Storage::builtInEnglish().cnname());
    const QString chinese = QString::fromStdString(Storage::builtInChinese().cnname());
    EXPECT_EQ(text(QStringLiteral("pickerHeadline")), english + QStringLiteral(" ➞ ") + chinese);
    EXPECT_EQ(text(QStringLiteral("spokenRowValue")), english);
    EXPECT_EQ(text(QStringLiteral("targetRowValue")), chinese);
    EXPECT_EQ(text(QStringLiteral("engineRowValue")), TranslationPickerController::enginePlaceholder);
    EXPECT_FALSE(shown(QStringLiteral("translateSwitchRow")));

    click(QStringLiteral("saveButton"));
    EXPECT_EQ(NoticeCenter::installed().toastText(), QStringLiteral("请选择翻译引擎"));
    pump(1000);
    EXPECT_FALSE(NoticeCenter::installed().toastVisible()) << "the refusal is shown for one second";
    EXPECT_FALSE(result->done) << "the dialog stays open";
    EXPECT_FALSE(Settings::storage().getTranslateEngine().has_value());
}

// The switch does not go through the dialog's result: it is already off while the dialog is open
// and stays off although the outcome is false. The missing engine shows that dismissing saved
// nothing else.
TEST_F(PickerTest, TheTranslationSwitchActsAtOnceEvenWhenTheDialogIsDismissed) {
    auto result = openPicker(true);
    ASSERT_TRUE(shown(QStringLiteral("translateSwitchRow")));
    EXPECT_TRUE(property(QStringLiteral("translateSwitch"), "checked").toBool());
    click(QStringLiteral("translateSwitch"));
    EXPECT_FALSE(Settings::global().translateEnabled());
    Dialogs::instance().closeAll();
    pump();
    // A fatal check, because value is empty until the dialog is done and is dereferenced on the
    // next line.
    ASSERT_TRUE(result->done);
    EXPECT_FALSE(result->value->toBool());
    EXPECT_FALSE(Settings::global().translateEnabled());
    EXPECT_FALSE(Settings::storage().getTranslateEngine().has_value());
}

// With an engine already stored, the picker can be saved untouched. The spoken language was never
// chosen, yet the one on display, the built-in English, is what storage returns afterwards.
TEST_F(PickerTest, SavingStoresTheEngineAndTheShownLanguagesAndCloses) {
    translation::Engine engine;
    engine.set_id("7");
    engine.set_name("Echo");
    Settings::storage().saveTranslateEngine(engine);
    auto result = openPicker(false);
    EXPECT_EQ(text(QStringLiteral("engineRowValue")), QStringLiteral("Echo"));
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(result->done);
    EXPECT_TRUE(result->value->toBool());
    EXPECT_EQ(Settings::storage().getTranslateEngine()->id(), "7");
    EXPECT_EQ(Settings::storage().getTranscribeLang().bcp47(), Storage::builtInEnglish().bcp47());
}

// An engine is stored first so that the refusal for a missing engine cannot come before the
// storage error this test is after.
TEST_F(PickerTest, ChoicesThatCannotBeStoredKeepThePickerOpenAndSayWhy) {
    translation::Engine engine;
    engine.set_id("7");
    engine.set_name("Echo");
    Settings::storage().saveTranslateEngine(engine);
    auto result = openPicker(false);
    // Blocking comes after the engine has been saved and the picker opened; earlier, the
    // preparation itself could not be stored.
    blockPreferences();
    click(QStringLiteral("saveButton"));
    EXPECT_TRUE(toastText().startsWith("Error: cannot save preferences")) << toastText().toStdString();
    EXPECT_FALSE(result->done) << "the dialog stays open";
}

// Each dialog is opened at both sizes. A picker must show its save button whole, and a sheet with
// 40 entries must scroll instead of growing past the window.
TEST_F(PickerTest, ThePickerAndItsSheetsFitTheDesignSizeAndTheMainWindow) {
    QVariantList languages, engines;
    for (int i = 0; i < 40; ++i) {
        languages << QVariantMap{
            {QStringLiteral("cnName"), QStringLiteral("普通话 (简体中文) %1").arg(i)},
            {QStringLiteral("enName"), QStringLiteral("Mandarin (Simplified Chinese) %1").arg(i)}};
        engines << QVariantMap{{QStringLiteral("id"), QString::number(i)},
                               {QStringLiteral("name"), QStringLiteral("Engine %1").arg(i)},
                               {QStringLiteral("desc"),
                                QStringLiteral("A translation engine with a long description %1").arg(i)}};
    }
    const struct {
        const char* what;
        QString kind;
        QVariantMap props;
        // Object name of the list that has to scroll. Left empty for the pickers, which selects
        // the save button check instead.
        QString list;
    } dialogs[] = {
        {"the picker", QStringLiteral("picker"), {{QStringLiteral("showTranslateSwitch"), false}}, {}},
        {"the picker in a session",
         QStringLiteral("picker"),
         {{QStringLiteral("showTranslateSwitch"), true}},
         {}},
        {"40 languages",
         QStringLiteral("languageSheet"),
         {{QStringLiteral("languages"), languages}},
         QStringLiteral("languageList")},
        {"40 engines",
         QStringLiteral("engineSheet"),
         {{QStringLiteral("engines"), engines}, {QStringLiteral("currentName"), QStringLiteral("Engine 1")}},
         QStringLiteral("engineList")},
    };
    for (const QSize size : {QSize(360, 690), QSize(600, 800)}) {
        for (const auto& d : dialogs) {
            SCOPED_TRACE(d.what);
            ASSERT_NE(show(QStringLiteral("Ui/PendingScreen.qml"), {}, size), nullptr);
            spawn(Dialogs::instance().open(d.kind, d.props));
            pump();
            // Geometry is measured after the scene has settled, so that the checks see the final
            // positions.
            settleScene(100);
            expectFits(QString::fromUtf8(d.what));
            if (d.list.isEmpty())
                expectWhollyShown(QStringLiteral("saveButton"));
            else
                expectScrolls(d.list);
        }
    }
}

// A sheet is opened on top of the picker and dismissed twice in the same way. The first dismissal
// must reach the sheet alone and the second the picker.
TEST_F(PickerTest, ThePickerAndTheLanguageSheetAreDismissedLikeOrdinaryDialogs) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "a tap outside");
        auto picker = openPicker(false);
        settleScene();
        auto sheet = spawn(Dialogs::instance().open(
            QStringLiteral("languageSheet"),
            {{QStringLiteral("languages"),
              QVariantList{QVariantMap{{QStringLiteral("cnName"), QStringLiteral("粤语")}}}}}));
        pump();
        settleScene();
        // The point (5, 5) is in the window's corner, outside both the sheet and the picker.
        const auto dismiss = [&] {
            if (escape)
                pressKey(Qt::Key_Escape);
            else
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
            pump();
        };
        // One at a time: the sheet on top goes first, with no language.
        dismiss();
        ASSERT_TRUE(sheet->done);
        EXPECT_FALSE(picker->done);
        EXPECT_FALSE(sheet->value->isValid());
        dismiss();
        ASSERT_TRUE(picker->done);
        // Compared as a whole variant: toBool() would also give false for an invalid one, and the
        // picker must answer with a real false.
        EXPECT_EQ(*picker->value, QVariant(false));
        EXPECT_FALSE(Settings::storage().getTranslateEngine().has_value());
    }
}

// Against voxilo-server: real engine list, real test translations, real time.
class PickerServerTest : public PickerTest {
  protected:
    // The base prepares the screen test before the server starts. If the start fails, the fatal
    // check ends SetUp and the test body is skipped, but TearDown still runs.
    void SetUp() override {
        PickerTest::SetUp();
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        // Replies come from a server running in real time, so these tests use waitFor() where the
        // ones above step time with pump().
        useRealTime();
        fillClientIdentity();
    }
    // Undone in reverse order, so the server is still there while the base takes the screen down.
    void TearDown() override {
        PickerTest::TearDown();
        server.stop();
    }
    VoxiloServerFixture server;
};

// Tapping an engine starts a test translation, and the picker's row takes the engine's name once
// that succeeds. Storage stays empty until the save button is tapped.
TEST_F(PickerServerTest, AnEngineIsTakenAfterItsTestAndOnlySavedByRememberSettings) {
    auto result = openPicker(false);
    click(QStringLiteral("engineRow"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("engine_0")) != nullptr; }));
    // The name is read from the sheet's own rows, before the tap that may close it, so the test
    // does not depend on which engine the server lists first.
    const QString name = property(QStringLiteral("engineSheetController"), "rows")
                             .toList()[0]
                             .toMap()[QStringLiteral("name")]
                             .toString();
    click(QStringLiteral("engine_0"));
    EXPECT_TRUE(shown(QStringLiteral("engineTesting_0")));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("engineRowValue")) == name; }));
    EXPECT_FALSE(Settings::storage().getTranslateEngine().has_value()) << "nothing is stored before saving";

    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(waitFor([&] { return result->done; }));
    EXPECT_EQ(QString::fromStdString(Settings::storage().getTranslateEngine()->name()), name);
}

// The sheet is opened directly with a single made-up engine, because the server's own list would
// not contain one it cannot serve.
TEST_F(PickerServerTest, AnEngineWhoseTestTranslationIsBlankIsNotTaken) {
    show(QStringLiteral("Ui/PendingScreen.qml"));
    // The server answers an engine it does not offer with an empty text.
    const QVariantList engines{QVariantMap{{QStringLiteral("id"), QStringLiteral("gone")},
                                           {QStringLiteral("name"), QStringLiteral("Retired Engine")},
                                           {QStringLiteral("desc"), QString()}}};
    // The current name matches no row, so the empty circle checked at the end means that the
    // tapped engine was not taken.
    auto chosen = spawn(Dialogs::instance().open(
        QStringLiteral("engineSheet"), {{QStringLiteral("engines"), engines},
                                        {QStringLiteral("currentName"), QStringLiteral("Voxilo Test")}}));
    pump();
    click(QStringLiteral("engine_0"));
    EXPECT_TRUE(shown(QStringLiteral("engineTesting_0")));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("engineTesting_0")); }));
    // The end of the testing mark does not prove that the sheet stays, so a late close gets
    // another half second to show itself.
    pump(500);
    EXPECT_FALSE(chosen->done) << "the sheet stays open";
    EXPECT_EQ(text(QStringLiteral("engineMark_0")), QStringLiteral("○"));
}

// A chosen target must reach two places, the row's value and the right-hand end of the headline.
// The expected name is read from the sheet before the tap.
TEST_F(PickerServerTest, ChosenLanguagesFillTheRows) {
    openPicker(false);
    click(QStringLiteral("targetRow"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("language_1")) != nullptr; }));
    const QString chosen = property(QStringLiteral("languageSheet"), "languages")
                               .toList()[1]
                               .toMap()[QStringLiteral("cnName")]
                               .toString();
    click(QStringLiteral("language_1"));
    ASSERT_TRUE(waitFor([&] { return text(QStringLiteral("targetRowValue")) == chosen; }));
    EXPECT_TRUE(text(QStringLiteral("pickerHeadline")).endsWith(chosen));
}

// The stored engine and the spoken language together decide which targets are marked. The sheet
// still lists the unsupported ones, with a note, instead of leaving them out.
TEST_F(PickerServerTest, TargetsTheChosenEngineCannotTranslateIntoAreMarked) {
    translation::Engine engine;
    engine.set_id("apertium");
    engine.set_name("Apertium");
    Settings::storage().saveTranslateEngine(engine);
    openPicker(false); // spoken: English
    click(QStringLiteral("targetRow"));
    ASSERT_TRUE(waitFor([&] { return item(QStringLiteral("language_0")) != nullptr; }));
    settleScene();
    const QVariantList rows = property(QStringLiteral("languageSheet"), "languages").toList();
    // The wait above saw just the first row, and a nearly empty list would say little about the
    // marking.
    ASSERT_GT(rows.size(), 2);
    QStringList marked, unmarked;
    // Both operands are lvalues, so the conditional yields the chosen list itself and the name is
    // appended to it, not to a copy.
    for (int i = 0; i < rows.size(); ++i)
        (shown(QStringLiteral("languageUnsupported_%1").arg(i)) ? marked : unmarked)
            << rows[i].toMap()[QStringLiteral("enName")].toString();
    EXPECT_TRUE(marked.contains(QStringLiteral("Chinese (Mandarin)"))) << marked.join(", ").toStdString();
    for (const char* served : {"English", "Spanish", "Catalan"})
        EXPECT_TRUE(unmarked.contains(QString::fromUtf8(served))) << served;
    EXPECT_EQ(text(QStringLiteral("languageUnsupported_0")), QStringLiteral("当前引擎不支持"));
}

} // namespace
} // namespace lingora::test
