// The transcription screen over a real session: a WAV file as the capture, voxilo-server as the line.
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "app_global.h"
#include "apple_translation.h"
#include "database_manager.h"
#include "dialogs.h"
#include "floating_subtitle_window.h"
#include "host_api.h"
#include "host_channels.h"
#include "method_channel.h"
#include "network_selection_controller.h"
#include "note_provider.h"
#include "notice_center.h"
#include "pcm_to_wav.h"
#include "settings.h"
#include "sql_database.h"
#include "storage.h"
#include "string_util.h"
#include "transcribe_controller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtEndian>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

// Runs the transcription page against a local server process, with a WAV file named in
// LINGORA_AUDIO_FILE as the microphone. One fixture feeds a generated tone and covers the page's
// controls, dialogs, saving and line switching; the other feeds synthesized speech through real
// recognition and translation engines. The server, the audio file and any stored settings have to
// be in place before the page is shown. The session then runs in real time, so the tests poll with
// waitFor for a state instead of expecting it at once.
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_NetworkPlugin)

namespace lingora::test {
namespace {

// Supplies a steady tone instead of speech, which is enough for the tests that need text to keep
// arriving but do not check its wording.
class TranscribeScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A failed start ends SetUp here; GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        useRealTime();
        fillClientIdentity();
        // 30,000 ms at 32 bytes per ms, which is 16,000 samples a second of two bytes each:
        // 960,000 bytes. They are left uninitialized because the loop below writes all 480,000
        // samples.
        QByteArray pcm(30'000 * 32, Qt::Uninitialized); // longer than any test here
        // A 220 Hz sine with a peak of 5000, well inside the 16-bit range. Samples are stored
        // little-endian as WAV requires, sample i at byte 2 * i, so sample 3 fills bytes 6 and 7.
        for (int i = 0; i < 30'000 * 16; ++i)
            qToLittleEndian(qint16(5000 * std::sin(2 * M_PI * 220 * i / 16000.0)), pcm.data() + 2 * i);
        const QString wav = QDir(home.path()).filePath("speech.wav");
        QFile f(wav);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The header needs the size of the audio data in bytes, so it is made once the buffer's
        // size is known. The file is flushed when f goes out of scope at the end of SetUp, before
        // a test shows the page.
        f.write(PcmToWav::wavHeader(quint32(pcm.size())) + pcm);
        qputenv("LINGORA_AUDIO_FILE", wav.toUtf8());
    }
    // The base class is torn down while the server is still running, so the line is not cut under
    // a page that is still up.
    void TearDown() override {
        qunsetenv("LINGORA_AUDIO_FILE");
        ScreenTest::TearDown();
        server.stop();
    }
    // Null when the page has no controller of this type, for example before it is loaded.
    // Conditions that poll from the start therefore test session() before using it.
    TranscribeController* session() const {
        return qobject_cast<TranscribeController*>(
            property(QStringLiteral("transcribePage"), "controller").value<QObject*>());
    }
    // The screen at a size, with the session recording on a connected line and the connection
    // notice gone.
    void showRunning(QSize size) {
        // An ASSERT that fails here returns from this helper only, and the calling test continues.
        show(QStringLiteral("Session/TranscribePage.qml"), {}, size);
        ASSERT_TRUE(waitFor([&] { return session() && session()->recording() && session()->connected(); }));
        // Being connected is not enough: the loading notice goes away separately, and while it is
        // visible it blocks the clicks that follow.
        ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().loadingVisible(); }));
    }
    // Sheets and dialogs are placed when the scene is polished: let it render before tapping.
    void tap(const QString& name) {
        // Waits for the item first and lets the scene settle second, since a click lands where the
        // item is at that moment and a sheet may still be moving.
        ASSERT_TRUE(waitFor([&] { return shown(name); }, 5000)) << name.toStdString();
        settleScene(300);
        click(name);
    }
    VoxiloServerFixture server;
};

} // namespace

TEST_F(TranscribeScreenTest, TheTranscriptGrowsInTheListAndSavingStoresTheNote) {
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    // Waits for recording only; the connection is covered by the wait for text below.
    ASSERT_TRUE(waitFor([&] { return session() && session()->recording(); }));
    EXPECT_EQ(text(QStringLiteral("spokenName")),
              QString::fromStdString(Settings::storage().getTranscribeLang().cnname()));
    // A section can exist before its text does, so an empty list, an unset original and an empty
    // original all count as not there yet.
    ASSERT_TRUE(waitFor([&] {
        auto* c = session();
        return c && !c->sections().isEmpty() && !c->sections().first().original.value_or("").isEmpty();
    }));
    // The delegate of the first section shows its text.
    ASSERT_TRUE(waitFor([&] { return !text(QStringLiteral("original")).isEmpty(); }));
    EXPECT_TRUE(shown(QStringLiteral("waveform")));
    // The repair chip of a section: a sparkle and "精修".
    EXPECT_EQ(text(QStringLiteral("repairIcon")), QStringLiteral("✦"));
    EXPECT_EQ(text(QStringLiteral("repairText")), QStringLiteral("精修"));
    expectFits(QStringLiteral("transcription screen"));

    // The same button pauses and resumes, and the paused label tells the two states apart. The
    // second click has to wait for the label, or both clicks could fall into the same state.
    click(QStringLiteral("micButton"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pausedLabel")); }));
    click(QStringLiteral("micButton"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("pausedLabel")); }));

    click(QStringLiteral("saveButton"));
    // Saving finishes some time after the click, so the note list is queried again until it holds
    // something. Each query waits up to a second, and one without a value counts as not yet.
    ASSERT_TRUE(waitFor([&] {
        auto out = awaitReal(NoteProvider::instance().getList(), 1000);
        return out->value && !out->value->isEmpty();
    }));
}

TEST_F(TranscribeScreenTest, TheBackControlAsksBeforeLeavingAndStaysOnCancel) {
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {360, 690});
    // The connection notice blocks the screen until the line has answered.
    ASSERT_TRUE(waitFor([&] { return session() && session()->recording() && session()->connected(); }));
    ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().loadingVisible(); }));
    expectFits(QStringLiteral("transcription screen"));
    // Clicked only after the notice has gone, since the notice would block the button.
    click(QStringLiteral("backButton"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("dialogCancel")); }));
    EXPECT_EQ(text(QStringLiteral("dialogTitle")), "确认退出");
    click(QStringLiteral("dialogCancel"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("dialogCancel")); }));
    // The dialog has closed by now, so this shows that cancelling left the session recording.
    EXPECT_TRUE(session()->recording());
}

// "记住设置" of the session's font dialog with a preferences file that cannot be written: the
// session goes on and the user reads why the style was not kept.
TEST_F(TranscribeScreenTest, ATextStyleThatCannotBeStoredIsSaidAndTheSessionGoesOn) {
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    ASSERT_TRUE(waitFor([&] { return session() && session()->recording() && session()->connected(); }));
    ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().loadingVisible(); }));
    // Blocked only once the session is running, so that starting it is not affected and the
    // refused write is the one made by the remember button.
    blockPreferences();
    // The way to the dialog's remember button, one step opening the next. Each item is awaited and
    // the scene settled before its click, because sheets are still being placed when they first
    // appear.
    for (const char* step : {"settingsButton", "fontSettingsRow", "sourceTextRow", "rememberButton"}) {
        const QString name = QString::fromLatin1(step);
        ASSERT_TRUE(waitFor([&] { return shown(name); }, 3000)) << step;
        settleScene(300);
        click(name);
    }
    // Only the start of the message is compared, so the details after it may vary.
    ASSERT_TRUE(waitFor([&] { return toastText().startsWith("Error: cannot save preferences"); }, 3000))
        << toastText().toStdString();
    EXPECT_TRUE(session()->recording());
}

TEST_F(TranscribeScreenTest, ALineChosenFromTheLiveStatusPanelTakesTheRunningStream) {
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    ASSERT_TRUE(waitFor([&] { return session() && session()->connected(); }));
    ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().loadingVisible(); }));
    // Taken before the panel is opened, to compare with the masked host it shows.
    const QString before = session()->endpoint();

    click(QStringLiteral("networkStatusTap"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("diagnoseButton")); }));
    EXPECT_EQ(text(QStringLiteral("maskedLine")), StringUtil::maskHost(before));
    click(QStringLiteral("diagnoseButton"));
    // Comparing the whole list also requires that no other dialog is still open beside the line
    // selection.
    ASSERT_TRUE(waitFor([&] { return Dialogs::instance().openKinds() == QStringList{"networkSelection"}; }));
    // Every line the server announced is measured over TCP on loopback.
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("lineCard_4")); }, 20'000));
    auto* selection = controller<NetworkSelectionController>(QStringLiteral("networkSelectionController"));
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(waitFor([&] { return !selection->loading(); }));
    settleScene(300); // the list laid out with its final order, as a user sees it
    // The line dialog waits under the connection notice while the session reconnects.
    ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().loadingVisible(); }));
    const QString current = session()->endpoint();
    int other = -1;
    // Copied after loading has ended, because the index found here is also used to name the card.
    // If the order changed in between, the click would choose a different line from the one
    // compared below.
    const QList<LineResult> results = selection->lines()->results();
    // Picks the first line that is reachable and not in use. With the current line at 0 and an
    // unreachable one at 1, the result is 2; if none qualifies it stays -1 and the next check
    // stops the test.
    for (int i = 0; i < results.size() && other < 0; ++i)
        if (results[i].endpoint != current && results[i].latency < LineResult::unreachable) other = i;
    ASSERT_GE(other, 0);
    click(QStringLiteral("lineCard_%1").arg(other));
    const QString chosen = results[other].endpoint;
    // The choice is seen in three places in turn: the stored setting, the dialog closing, and the
    // running session reconnected to the chosen endpoint.
    ASSERT_TRUE(waitFor([&] { return Settings::storage().getEndpoint() == chosen; }));
    EXPECT_TRUE(waitFor([&] { return Dialogs::instance().openCount() == 0; }));

    ASSERT_TRUE(waitFor([&] { return session()->endpoint() == chosen && session()->connected(); }))
        << session()->endpoint().toStdString();
    click(QStringLiteral("networkStatusTap"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("maskedLine")); }));
    EXPECT_EQ(text(QStringLiteral("maskedLine")), StringUtil::maskHost(chosen));
    // Text keeps arriving on the new line.
    const int sections = session()->sections().size();
    EXPECT_TRUE(waitFor([&] { return session()->sections().size() > sections; }));
}

TEST_F(TranscribeScreenTest, AFailedSaveShowsTheStoppedStateAndCanBeSavedAgain) {
    showRunning({600, 800});
    // The glyph of a live recording, kept as the reference for the check after the failed save.
    EXPECT_EQ(property(QStringLiteral("micButton"), "glyph").toString(), "●");
    // The store refuses every new note, as a full disk would.
    auto db = awaitReal(DatabaseManager::instance().database(), 5000);
    // The handle is used twice, to install the trigger and later to drop it, so the test must stop
    // here if the database did not open.
    ASSERT_TRUE(db->value) << db->errorText().toStdString();
    (*db->value)
        ->execute(QStringLiteral("CREATE TRIGGER refuse_notes BEFORE INSERT ON t_note "
                                 "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
    // The save stops the recording before the note is refused, which is why the screen has to show
    // the stopped state afterwards.
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(waitFor([&] { return NoticeCenter::installed().toastText().startsWith("保存失败"); }))
        << NoticeCenter::installed().toastText().toStdString();
    // Nothing records any more, and the screen says so instead of showing a live recording.
    EXPECT_FALSE(session()->recording());
    EXPECT_TRUE(session()->stopped());
    EXPECT_NE(property(QStringLiteral("micButton"), "glyph").toString(), "●");
    // The microphone cannot resume a stopped session; what remains for the user is the save button
    // checked below.
    EXPECT_FALSE(property(QStringLiteral("micButton"), "enabled").toBool());
    EXPECT_TRUE(shown(QStringLiteral("stoppedLabel")));
    EXPECT_FALSE(shown(QStringLiteral("waveform")));
    EXPECT_TRUE(shown(QStringLiteral("saveButton")));

    // Once the store takes notes again, saving again stores the session.
    (*db->value)->execute(QStringLiteral("DROP TRIGGER refuse_notes"));
    // Nothing is recorded between the two attempts, so this save depends on the session having
    // kept its sections after the failure.
    click(QStringLiteral("saveButton"));
    ASSERT_TRUE(waitFor([&] {
        auto out = awaitReal(NoteProvider::instance().getList(), 1000);
        // Exactly one note: the refused attempt left none behind, and the second stored the
        // session once.
        return out->value && out->value->size() == 1;
    }));
}

TEST_F(TranscribeScreenTest, TheLevelMeterFollowsTheCapturedLevels) {
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    // Asks for three levels in the controller first, so that the wait for bars below tests the
    // drawing and not the capture.
    ASSERT_TRUE(waitFor([&] { return session() && session()->waveform().size() >= 3; }));
    const auto bars = [&] { return property(QStringLiteral("levelBars"), "count").toInt(); };
    ASSERT_TRUE(waitFor([&] { return bars() >= 3; }))
        << "no bar drawn for " << session()->waveform().size() << " levels";
    const int before = bars();
    // A count that rises after bars were already drawn shows that the meter follows new levels and
    // was not filled just once.
    EXPECT_TRUE(waitFor([&] { return bars() > before; })) << "the meter stands still";
    auto* bar = item(QStringLiteral("levelBar"));
    ASSERT_NE(bar, nullptr);
    // A bar can be counted and still be invisible, so its height is checked as well.
    EXPECT_GT(bar->height(), 0);
}

TEST_F(TranscribeScreenTest, TheFontDialogShowsTheCurrentValuesOfTheTextItIsOpenedFor) {
    showRunning({600, 800});
    auto* c = session();
    // Goes from the page to the font dialog of the given text. Failed checks inside it leave only
    // the lambda.
    const auto openFor = [&](const QString& row) {
        tap(QStringLiteral("settingsButton"));
        tap(QStringLiteral("fontSettingsRow"));
        tap(row);
        ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("sizeSlider")); }));
        settleScene(300);
    };
    openFor(QStringLiteral("sourceTextRow"));
    // Gives the original text a colour of its own, so the dialog opened later for the translation
    // can be caught showing the wrong text's value.
    tap(QStringLiteral("swatch0"));
    EXPECT_EQ(c->textStyle()->originalFontColor(), QColor("#F44336"));
    tap(QStringLiteral("rememberButton"));
    // The old dialog must be gone before the next one is opened, or the wait for the slider in
    // openFor could be met by the old one.
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("sizeSlider")); }));

    // Set on the style directly and not through a dialog, so the slider shows 22 only if the
    // dialog reads the current style when it opens.
    c->textStyle()->setTargetFontSize(22);
    openFor(QStringLiteral("translatedTextRow"));
    // A precondition for the next check: if both texts had the same colour, a dialog showing the
    // original's colour would pass unnoticed.
    ASSERT_NE(c->textStyle()->targetFontColor(), QColor("#F44336"));
    EXPECT_EQ(property(QStringLiteral("toolMenuDialog"), "currentColor").value<QColor>(),
              c->textStyle()->targetFontColor());
    EXPECT_EQ(property(QStringLiteral("sizeSlider"), "value").toDouble(), 22);
    EXPECT_EQ(text(QStringLiteral("sizeLabel")), "字体大小: 22");
}

TEST_F(TranscribeScreenTest, ATextStyleThatCannotBeStoredIsSaidAndStillApplies) {
    showRunning({600, 800});
    // Comes after showRunning so that the session starts with preferences that can still be
    // written.
    blockPreferences();
    tap(QStringLiteral("settingsButton"));
    tap(QStringLiteral("fontSettingsRow"));
    tap(QStringLiteral("translatedTextRow"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("sizeSlider")); }));
    settleScene(300);
    tap(QStringLiteral("swatch0"));
    tap(QStringLiteral("rememberButton"));
    // Checked without waiting, so the message has to be up by the time the tap returns.
    EXPECT_TRUE(toastText().startsWith("Error: cannot save preferences")) << toastText().toStdString();
    EXPECT_EQ(session()->textStyle()->targetFontColor(), QColor("#F44336"))
        << "the style applies to this session even though it is not kept";
}

TEST_F(TranscribeScreenTest, AfterAResizeTheNewestSectionStaysInView) {
    showRunning({600, 800});
    // Paused, the line goes quiet: nothing else scrolls the list while the window changes.
    click(QStringLiteral("micButton"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("pausedLabel")); }));
    // Text already on its way may still arrive after the pause; this gives it time to land before
    // the list is filled by hand.
    settleScene(2500);
    auto* model = session()->sectionsModel();
    // Thirty sections of about two lines make the list much longer than the window, so its end can
    // really be out of view. Their numbers, 100 to 129, keep them apart from the few the session
    // has made itself, and they go straight into the model without the server.
    for (int i = 0; i < 30; ++i) {
        Section s;
        s.section = 100 + i;
        s.duration = i;
        s.original =
            QStringLiteral("A sentence long enough to take two lines of the list, number %1.").arg(i);
        s.translation = QStringLiteral("译文 %1").arg(i);
        model->append(s);
    }
    session()->scrollToBottom(true);
    const auto atEnd = [&] { return property(QStringLiteral("transcriptList"), "atYEnd").toBool(); };
    ASSERT_TRUE(waitFor(atEnd, 5000));
    // Following the newest section is a precondition here: the list is expected to move along with
    // a resize only while automatic scrolling is on.
    ASSERT_TRUE(session()->autoScroll());

    const auto listHeight = [&] { return property(QStringLiteral("transcriptList"), "height").toDouble(); };
    const double tall = listHeight();
    window->resize(600, 450);
    // The window loses 350 pixels; waiting for the list to lose more than 100 makes sure the new
    // layout has arrived before the position is checked. Otherwise the old position at the end
    // would pass.
    ASSERT_TRUE(waitFor([&] { return listHeight() < tall - 100; }, 5000));
    EXPECT_TRUE(waitFor(atEnd, 3000)) << "the newest section is hidden below the list";
    // With the end in view there is nothing to jump to, so the button for it must not be offered.
    EXPECT_FALSE(session()->showToBottom());
    window->resize(600, 800);
    // Back at the first window size the list must have exactly its first height again, and growing
    // must keep the end in view just as shrinking did.
    ASSERT_TRUE(waitFor([&] { return listHeight() == tall; }, 5000));
    EXPECT_TRUE(waitFor(atEnd, 3000));
}

// The host program's native floating window, opened over the overlay channel (encoded calls through
// the host's C interface), shows the newest subtitles of a running session while the application's
// own subtitle window stays closed.
TEST_F(TranscribeScreenTest, TheHostsNativeWindowOpenedOverTheChannelShowsTheNewestSubtitles) {
    // Declared before the guard below, so it is destroyed after it: the application is detached
    // from these channels while they still exist.
    voxilo::HostChannels channels;
    channels.setHandler(voxilo::overlayChannelName, [](const lingora::plain::MethodCall& call) {
        return voxilo::handleOverlayCall(voxilo::FloatingSubtitleWindow::instance(), call);
    });
    useHostChannels(channels.api());
    auto& native = voxilo::FloatingSubtitleWindow::instance();
    // Runs on each way out of the test, including a failed ASSERT. The native window is a shared
    // instance, so its state would otherwise carry over into later tests.
    const auto restore = qScopeGuard([&] {
        useHostChannels(nullptr);
        native.reset();
    });

    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    ASSERT_TRUE(waitFor([&] { return session() && session()->connected(); }));
    // Sent over the channel and not through AppleTranslation::startPip(), which would open the
    // application's own window.
    const auto opened = awaitReal(
        MethodChannel(AppleTranslation::floatingChannel).invokeMethod(QStringLiteral("startPip")), 2000);
    ASSERT_TRUE(opened->value) << opened->errorText().toStdString();
    EXPECT_TRUE(opened->value->toBool());
    ASSERT_TRUE(native.isOverlayOpen());

    auto& app = AppleTranslation::instance();
    // Both texts start out empty and would compare equal, so the wait also requires the
    // application to have some text. The two are compared in the same poll because the session
    // keeps changing them.
    ASSERT_TRUE(waitFor([&] {
        return !app.originalText().isEmpty() && native.originalText() == app.originalText();
    })) << native.originalText().toStdString()
        << " / " << app.originalText().toStdString();
    EXPECT_EQ(native.translatedText(), app.translateText());
    EXPECT_FALSE(app.isPip()) << "the application's own window stays closed";
    // Later text follows.
    const QString first = native.originalText();
    // Waits for a text different from the first one, which shows that the native window is updated
    // continuously and not only when it opens.
    EXPECT_TRUE(waitFor([&] { return native.originalText() != first; }));
    EXPECT_EQ(native.originalText(), app.originalText());
}

} // namespace lingora::test

namespace lingora::test {
namespace {

// The local engines end to end: PocketSphinx hears a spoken sample made with flite, Apertium
// translates it.
class RealEnginesScreenTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Speech recognition and translation are chosen by arguments when the server starts, so
        // this fixture cannot share the plain start of the one above.
        ASSERT_TRUE(server.start({"--recognizer", "pocketsphinx", "--engines", "apertium"}))
            << server.lastError().toStdString();
        useRealTime();
        fillClientIdentity();
        const QString raw = QDir(home.path()).filePath("raw.wav");
        const QString wav = QDir(home.path()).filePath("speech.wav");
        // QProcess::execute returns a negative value when the program cannot be started or
        // crashes, so a system without flite fails here and not later with an empty transcript.
        ASSERT_EQ(QProcess::execute("flite", {"-voice", "slt", "-t",
                                              "Today we will talk about the weather in the city. "
                                              "It is sunny and warm.",
                                              "-o", raw}),
                  0);
        // Converts the speech to 16 kHz, mono, 16 bit, the same format as the generated tone, and
        // adds 1.5 seconds of silence at the end and none at the start.
        ASSERT_EQ(
            QProcess::execute("sox", {raw, "-r", "16000", "-c", "1", "-b", "16", wav, "pad", "0", "1.5"}), 0);
        qputenv("LINGORA_AUDIO_FILE", wav.toUtf8());
        // Stored before a test shows the page, so the session starts with Apertium as its
        // translation engine.
        translation::Engine engine;
        engine.set_id("apertium");
        engine.set_name("Apertium");
        Settings::storage().saveTranslateEngine(engine);
    }
    void TearDown() override {
        qunsetenv("LINGORA_AUDIO_FILE");
        ScreenTest::TearDown();
        server.stop();
    }
    TranscribeController* session() const {
        return qobject_cast<TranscribeController*>(
            property(QStringLiteral("transcribePage"), "controller").value<QObject*>());
    }
    // Joins the originals or the translations of all sections with blanks, in lower case so that a
    // search need not care about capitals. A section without the text adds an empty entry, and
    // without a session the result is empty.
    QString allText(bool translations) const {
        QStringList out;
        if (auto* c = session())
            for (const auto& s : c->sections())
                out << (translations ? s.translation : s.original).value_or(QString());
        return out.join(' ').toLower();
    }
    VoxiloServerFixture server;
};

} // namespace

TEST_F(RealEnginesScreenTest, SpokenEnglishIsShownWithItsSpanishTranslation) {
    language::Language spanish;
    spanish.set_cnname("西班牙语");
    spanish.set_enname("Spanish");
    spanish.set_bcp47("es-ES");
    spanish.set_transcribecode("es-ES");
    spanish.set_translatecode("es");
    // Has to be stored before the page is shown, since the session is started with the stored
    // languages.
    Settings::storage().saveTranslateLang(spanish);
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    // Either word is enough, as recognition of synthesized speech need not get each word right.
    // Both come from the first spoken sentence.
    ASSERT_TRUE(waitFor([&] { return allText(false).contains("weather") || allText(false).contains("city"); },
                        30'000))
        << allText(false).toStdString();
    // The Spanish for "city" and "today"; one of them shows that the translation reached its
    // section.
    ASSERT_TRUE(
        waitFor([&] { return allText(true).contains("ciudad") || allText(true).contains("hoy"); }, 30'000))
        << allText(true).toStdString();
    EXPECT_EQ(text(QStringLiteral("targetName")), "西班牙语");
}

// No target language is stored here, so the default, Mandarin Chinese, is used, and the message
// names it together with English.
TEST_F(RealEnginesScreenTest, ATargetTheServerCannotTranslateIsExplainedNotSilent) {
    show(QStringLiteral("Session/TranscribePage.qml"), {}, {600, 800});
    // One short line in the interface's language that names the pair.
    ASSERT_TRUE(waitFor([&] { return !NoticeCenter::installed().toastText().isEmpty(); }, 30'000));
    EXPECT_EQ(NoticeCenter::installed().toastText(),
              QStringLiteral("Apertium 无法将英语翻译成中文（普通话）"));
    // Only the translation is refused: the spoken text still arrives. Trimming matters because
    // several sections without text would join to blanks alone.
    EXPECT_FALSE(allText(false).trimmed().isEmpty());
}

} // namespace lingora::test
