// The note viewer, the AI summary panel and page, the polish dialog and the note exports.
#include "find_item.h"
#include "screen_test.h"
#include "voxilo_server_fixture.h"

#include "ai_repair.h"
#include "ai_summary.h"
#include "app_global.h"
#include "base_provider.h"
#include "database_manager.h"
#include "dialogs.h"
#include "file_util.h"
#include "folder_picker.h"
#include "grpc_client.h"
#include "markdown_text.h"
#include "media_audio_player.h"
#include "note_export.h"
#include "note_provider.h"
#include "note_view_controller.h"
#include "notice_center.h"
#include "paths.h"
#include "playback_controller.h"
#include "private_mounts.h"
#include "pulse_daemon.h"
#include "router.h"
#include "settings.h"
#include "storage.h"
#include "transcript_model.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtQml/qqmlextensionplugin.h>

// Exercises the note viewer and what is reached from it, using the note database and real QML
// pages while the audio player, the folder picker and the summary stream are faked. NoteViewTest
// installs the fakes in its set-up and keeps raw pointers, so a test scripts them and then reads
// back what the screen asked for. The usual path inserts a note, opens its viewer, acts by click
// or controller call, pumps events and compares texts, toasts and the stored row. Derived fixtures
// swap in a real player, Qt's folder dialog or a local server. Cases that depend on state kept for
// a whole process rerun themselves in a child process.
Q_IMPORT_QML_PLUGIN(Lingora_NotesPlugin)
Q_IMPORT_QML_PLUGIN(Lingora_SessionPlugin)

// As root, a mount namespace of its own for read-only folders (taken before any thread starts);
// elsewhere the permission bits do.
static const bool privateMounts = lingora::test::enterPrivateMountNamespace(false);

namespace lingora::test {
namespace {

// A player that plays nothing: state and position move only when told, as the real one reports them.
class FakePlayer final : public AudioPlayer {
  public:
    bool available() const override { return true; }
    void setSource(const QString& path) override { source = path; }
    void play() override { emit stateChanged(State::Playing); }
    void pause() override { emit stateChanged(State::Paused); }
    void seek(qint64 ms) override {
        // Logged for the tests and echoed as a position change, so the same call serves the
        // controller's seeks and a test's own moves of the playhead. A test that looks for the
        // controller's seeks has to clear the list or compare its size first.
        seeks << ms;
        emit positionChanged(ms);
    }
    void setRate(double r) override { rate = r; }
    void setVolume(double v) override { volume = v; }
    QString source;
    QList<qint64> seeks;
    // Starts at 0, a value no test expects, so a matching rate proves that the controller set it;
    // the same holds for the volume.
    double rate = 0;
    double volume = 0;
};

class FakeFolderPicker final : public FolderPicker {
  public:
    // A copy: QCoro moves a returned lvalue.
    QCoro::Task<std::optional<QString>> pickFolder() override { co_return std::optional<QString>(folder); }
    // An empty optional, also the starting state, stands for a user who picked no folder.
    std::optional<QString> folder;
};

// A summary stream of canned pieces; with `hold` it waits before its last piece until released.
class CannedStream final : public SummaryStream {
  public:
    explicit CannedStream(QList<note::AiSummaryResponse> pieces, std::shared_ptr<bool> hold)
        : pieces_(std::move(pieces)), hold_(std::move(hold)) {}
    // Holding applies while exactly one piece is left: with four pieces three come through at once
    // and the fourth is polled for every 10 ms, which leaves a load visibly unfinished. An empty
    // list ends the stream with nullopt even while hold is set.
    QCoro::Task<std::optional<note::AiSummaryResponse>> next() override {
        while (*hold_ && pieces_.size() == 1)
            co_await delay(10);
        if (pieces_.isEmpty()) co_return std::nullopt;
        co_return pieces_.takeFirst();
    }
    void cancel() override {}

  private:
    QList<note::AiSummaryResponse> pieces_;
    // Shared with the fixture, so a test can release a stream that is already suspended, and the
    // flag lives as long as either side needs it.
    std::shared_ptr<bool> hold_;
};

// Code 0 marks a piece whose content counts; another code, such as 3 with the message quota, makes
// a failed piece that the panel skips.
note::AiSummaryResponse piece(int code, const std::string& content, const std::string& message = "ok") {
    note::AiSummaryResponse r;
    r.set_code(code);
    r.set_content(content);
    r.set_message(message);
    return r;
}

// The second number is the start in seconds, so the sections begin at 0, 4 and 9; seek positions,
// cue times and current-section checks all derive from these. The first section leaves the
// optional third value unset and the others set it, so the encoding round trips cover both forms.
const QList<Section> sampleSections = {
    {1, 0, std::nullopt, QStringLiteral("Hello and welcome."), QStringLiteral("你好，欢迎。")},
    {2, 4, 1, QStringLiteral("Today we talk about rivers."), QStringLiteral("今天我们谈谈河流。")},
    {3, 9, 1, QStringLiteral("Thank you."), QStringLiteral("谢谢。")},
};

// Whether this process is the one runAlone started.
bool runningAlone() {
    return !qEnvironmentVariableIsEmpty("LINGORA_TEST_ALONE");
}

// Runs the current test again in a new process of this binary with more environment, for what a
// process reads only once (GStreamer's plugin registry, a QML module once loaded); fails when the
// test fails or crashes there.
void runAlone(const QMap<QString, QString>& extra) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes runningAlone true in the child; without it the child would take the parent's branch
    // and start a child of its own, and so on without end.
    env.insert(QStringLiteral("LINGORA_TEST_ALONE"), QStringLiteral("1"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    // Merged so that a failure below prints the child's errors in place among its test output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The filter names the current test exactly, so the child runs this one test and its exit code
    // speaks for it alone.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
    // A failed assertion returns from here with the child still running; the destructor of
    // QProcess then kills it.
    ASSERT_TRUE(child.waitForFinished(90'000)) << "still running";
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    // Exit code 0 is not proof enough: a filter that matches nothing or a skipped test also ends
    // with 0, so the summary has to report one passed test.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

class NoteViewTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        Settings::global().rpcEndpointsRefreshed({});
        // Runs once for each player created, so the pointer follows the newest fake and the
        // creator owns it. A test that builds several controllers has to read the pointer after
        // each creation, and it dangles once that controller is gone.
        AudioPlayers::setFactory([this] {
            auto p = std::make_unique<FakePlayer>();
            player = p.get();
            return p;
        });
        auto f = std::make_unique<FakeFolderPicker>();
        folders = f.get();
        FolderPicker::install(std::move(f));
        hold = std::make_shared<bool>(false);
        // Installed anew for each test because the lambda holds this fixture, which ends with the
        // test.
        AiSummarySource::install([this](QString body, QString lang, int type) {
            return openSummary(std::move(body), std::move(lang), type);
        });
    }

    // Logs the body and the type before handing out a stream, so the size of the log counts the
    // summaries requested. Each stream takes its own copy of the pieces; reading one to its end
    // leaves the fixture's list full for the next call.
    QCoro::Task<std::unique_ptr<SummaryStream>> openSummary(QString body, QString, int type) {
        summaryCalls << qMakePair(body, type);
        co_return std::make_unique<CannedStream>(pieces, hold);
    }

    // A note of 12 s; without sections it has no transcript at all.
    qint64 insertNote(const QString& title, bool withRecording = true,
                      std::optional<QList<Section>> sections = sampleSections) {
        const Note note = sampleNote(title, withRecording, sections);
        auto stored = run(NoteProvider::instance().insertOrUpdate(note));
        EXPECT_TRUE(stored->value) << stored->errorText().toStdString();
        // After a failed insert the expectation above has already marked the test, and -1 lets the
        // caller go on without reading an empty value.
        return stored->value ? *stored->value->id : -1;
    }
    // A note with its recording, written to the note database by an earlier run that has closed it.
    qint64 insertNoteEarlier(const QString& title) {
        const Note note = sampleNote(title, true, sampleSections);
        // A manager of its own, gone when this method returns, so the provider later meets the
        // file as after a restart and not through a connection that was opened while the folder
        // could still be written.
        DatabaseManager earlier(DatabaseManager::defaultPath(), DatabaseManager::schemaVersion,
                                DatabaseManager::migrations());
        auto db = run(earlier.database());
        EXPECT_TRUE(db->value) << db->errorText().toStdString();
        if (!db->value) return -1;
        // A QVariantMap gives its keys and its values in the same sorted order, which is what
        // pairs each column of the statement with its value.
        const QVariantMap json = note.toJson();
        (*db->value)
            ->execute(detail::insertOrReplaceStatement(QStringLiteral("t_note"), json.keys()), json.values());
        return (*db->value)->lastInsertRowId();
    }
    // Without sections the transcript stays unset, which differs from an empty list; without a
    // recording the audio name is an empty string. With a recording the raw file is written as
    // well, under a fixed name, so two notes of one test share the same file.
    Note sampleNote(const QString& title, bool withRecording, const std::optional<QList<Section>>& sections) {
        Note note;
        note.title = title;
        note.create_at = QStringLiteral("2024-03-05 10:20:30.000");
        note.duration = 12;
        if (sections) note.transcribe = encodeTranscript(*sections);
        note.audio = QString();
        if (withRecording) {
            note.audio = QStringLiteral("audio_1.pcm");
            QDir().mkpath(FileUtil::recordingsDir());
            QFile raw(*FileUtil::recordingPath(*note.audio));
            EXPECT_TRUE(raw.open(QIODevice::WriteOnly));
            // Twelve seconds of silence at 16000 samples a second and 2 bytes a sample are 384000
            // bytes. This has to agree with the duration of 12 set above, and the export tests
            // derive their file sizes from it.
            raw.write(QByteArray(16000 * 2 * 12, '\0'));
        }
        return note;
    }
    // A failed read and a missing row both give nullopt, so a caller that waits for a note to
    // vanish cannot tell the two apart.
    std::optional<Note> storedNote(qint64 id) {
        auto read = run(NoteProvider::instance().getNote(id));
        return read->value ? *read->value : std::nullopt;
    }

    // Looked up at each call and not stored, since openViewer can run several times in a test and
    // each run brings a new page with a new controller. Waits test the result for null first, as
    // the page may not be up yet.
    NoteViewController* viewer() const {
        return controller<NoteViewController>(QStringLiteral("noteViewController"));
    }
    // The viewer of a note with its playback prepared.
    void openViewer(qint64 id, QSize size = {360, 690}) {
        // The history is emptied first, so a test that opens several viewers starts each from the
        // same depth; the delete test counts on that.
        Router::instance().reset();
        ASSERT_NE(show(QStringLiteral("Notes/NoteViewPage.qml"),
                       {{QStringLiteral("id"), QString::number(id)}}, size),
                  nullptr);
        ASSERT_TRUE(waitFor([&] { return viewer() && viewer()->loaded(); }, 5000));
        // The viewer prepares playback after a delay and shows a notice for a while. Pumping past
        // both spans, taken from the controller's own constants, keeps later clicks and toast
        // checks clear of them.
        pump(NoteViewController::prepareDelayMs + NoteViewController::noticeShownMs + 100);
        ASSERT_TRUE(waitFor([&] { return viewer()->player()->available(); }, 5000));
        settleScene(30);
    }
    void finishDialog(const QString& kind, const QVariant& result = {}) {
        // A closed dialog lives on until its deferred delete runs. Flushing those first keeps the
        // lookup by kind from finding an earlier dialog of the same kind, whose finish would
        // answer nobody.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QObject* dialog = object(kind);
        ASSERT_NE(dialog, nullptr) << "no open " << kind.toStdString();
        // Ends the dialog as its own controls would. The default result, an invalid variant,
        // stands for a dismissal without a choice, which is how the tests model a tap outside.
        QMetaObject::invokeMethod(dialog, "finish", Q_ARG(QVariant, result));
        pump(10);
    }
    QString toast() const { return NoticeCenter::installed().toastText(); }

    FakePlayer* player = nullptr;
    FakeFolderPicker* folders = nullptr;
    QList<note::AiSummaryResponse> pieces;
    std::shared_ptr<bool> hold;
    QList<QPair<QString, int>> summaryCalls;
};

// --- player rules ------------------------------------------------------------------------------

TEST_F(NoteViewTest, SkipButtonsFollowThePlayheadAndDoNothingWhilePaused) {
    // The playhead is given in whole seconds and the expected seek in milliseconds; an empty seek
    // means that the button must ask the player for nothing.
    struct Case {
        int at;
        bool playing;
        bool back;
        std::optional<qint64> seek;
    };
    // A skip moves ten seconds: back from 15 s lands on 5000 ms and forward from 7 s on 17000,
    // while back from 7, 9 or 10 s stops at 0. The fake reports no duration, so forward skips have
    // no end to stop at here.
    const Case cases[] = {
        {7, true, true, 0},
        {9, true, true, 0},
        {10, true, true, 0},
        {15, true, true, 5000},
        {7, true, false, 17000},
        {11, true, false, 21000},
        {7, false, true, std::nullopt},
        {7, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        PlaybackController playback(AudioPlayers::create());
        FakePlayer* fake = player;
        playback.load(QStringLiteral("x.wav"));
        fake->seek(c.at * 1000);
        // The line above logged a seek of its own while placing the playhead; clearing the log
        // leaves what follows to the skip button.
        fake->seeks.clear();
        if (c.playing) playback.togglePlay();
        c.back ? playback.skipBack() : playback.skipForward();
        if (c.seek) {
            ASSERT_EQ(fake->seeks.size(), 1) << c.at << (c.back ? " back" : " forward");
            EXPECT_EQ(fake->seeks.first(), *c.seek) << c.at;
        } else {
            EXPECT_TRUE(fake->seeks.isEmpty()) << c.at;
            EXPECT_EQ(playback.position(), c.at);
        }
    }
}

TEST_F(NoteViewTest, SpeedsVolumeAndTheSectionUnderThePlayhead) {
    PlaybackController playback(AudioPlayers::create());
    // Starts are in seconds and ascending. Section index 2 has no end: a playhead at 30 s, far
    // past its start at 9, still belongs to it.
    playback.setSectionStarts({0, 4, 9});
    ASSERT_TRUE(playback.load(QStringLiteral("x.wav")));
    EXPECT_EQ(player->volume, 4.0);
    EXPECT_EQ(playback.rates(), (QList<double>{0.6, 0.7, 1.0, 1.5, 2.0}));
    EXPECT_EQ(playback.rateText(), QStringLiteral("1.0x"));
    playback.setRate(1.5);
    EXPECT_EQ(playback.rateText(), QStringLiteral("1.5x"));
    EXPECT_EQ(player->rate, 1.5);
    playback.setRate(1.2); // not on the menu
    EXPECT_EQ(playback.rateText(), QStringLiteral("1.5x"));

    EXPECT_EQ(playback.currentSection(), -1) << "nothing is marked before playback";
    playback.togglePlay();
    EXPECT_EQ(playback.currentSection(), 0);
    player->seek(5500);
    // Positions are whole seconds rounded down: 5500 ms reads as 5, which lies between the starts
    // 4 and 9 and so selects index 1.
    EXPECT_EQ(playback.position(), 5);
    EXPECT_EQ(playback.currentSection(), 1);
    player->seek(30'000);
    EXPECT_EQ(playback.currentSection(), 2);
    playback.seekTo(4.9);
    EXPECT_EQ(player->seeks.last(), 4000) << "sought in whole seconds";
}

// --- the screen --------------------------------------------------------------------------------

TEST_F(NoteViewTest, OpensANoteWithItsSectionsAndPlaysFromAChip) {
    const qint64 id = insertNote(QStringLiteral("河流/讲座"));
    for (QSize size : {QSize(360, 690), QSize(600, 800)}) {
        openViewer(id, size);
        // Watches the section model while the test uses it and ends the process on a breach of the
        // model rules. It lives for one turn of the loop, because the next openViewer replaces the
        // model.
        QAbstractItemModelTester tester(viewer()->sections(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        EXPECT_EQ(text(QStringLiteral("noteTitle")), QStringLiteral("河流/讲座"));
        EXPECT_EQ(text(QStringLiteral("noteDate")), QStringLiteral("▦ 2024-03-05 10:20"));
        EXPECT_EQ(text(QStringLiteral("original1")), QStringLiteral("Today we talk about rivers."));
        EXPECT_EQ(text(QStringLiteral("durationText")), QStringLiteral("00:12"));
        // The temporary WAV's name has the slash replaced.
        EXPECT_TRUE(player->source.endsWith(QStringLiteral("2024-03-05河流-讲座.wav")))
            << player->source.toStdString();
        EXPECT_TRUE(QFile::exists(player->source));
        expectFits(QStringLiteral("note viewer"));
    }
    // A chip seeks even though nothing is playing, unlike the skip buttons. Section index 1 starts
    // at 4 s, hence 4000 ms, and playback begun afterwards finds itself in that section.
    click(QStringLiteral("chip1"));
    EXPECT_EQ(player->seeks.last(), 4000);
    click(QStringLiteral("playButton"));
    EXPECT_TRUE(viewer()->player()->playing());
    EXPECT_EQ(viewer()->player()->currentSection(), 1);
    // The fake logs this move too, so a back button that did nothing would leave 7000 as the last
    // entry and fail the check for 0.
    player->seek(7000);
    click(QStringLiteral("backButton10"));
    EXPECT_EQ(player->seeks.last(), 0);
    click(QStringLiteral("playButton"));
    // The count is compared rather than the last entry, since a paused skip must add no entry at
    // all.
    const auto seeks = player->seeks.size();
    click(QStringLiteral("forwardButton10"));
    EXPECT_EQ(player->seeks.size(), seeks) << "no skip while paused";

    click(QStringLiteral("speedButton"));
    settleScene(50);
    click(QStringLiteral("speed1.5"));
    EXPECT_EQ(viewer()->player()->rateText(), QStringLiteral("1.5x"));
    EXPECT_EQ(player->rate, 1.5);

    // Leaving the viewer deletes the temporary WAV.
    const QString wav = player->source;
    // Destroying the window takes the page and its controller along, partly by deferred deletes
    // that have to be flushed before the file is looked for. The path was copied beforehand
    // because the fake player goes with them.
    delete window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QFile::exists(wav));
}

// --- the real player against a private sound server ---------------------------------------------

const QString nullSink = QStringLiteral("module-null-sink sink_name=lingora_test");

// The factory installed by the base is replaced, so the fake player pointer stays null in these
// tests; they read the playback state through the viewer's controller instead.
class RealPlayerTest : public NoteViewTest {
  protected:
    void SetUp() override {
        NoteViewTest::SetUp();
        AudioPlayers::setFactory([] { return std::make_unique<MediaAudioPlayer>(); });
    }
};

TEST_F(RealPlayerTest, PlaysTheRecordingAndThePositionAdvances) {
    // The null sink consumes sound at normal speed without a sound card, so the position can
    // advance on a machine that has no audio device.
    PulseDaemon daemon({nullSink});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    Router::instance().reset();
    ASSERT_NE(show(QStringLiteral("Notes/NoteViewPage.qml"), {{QStringLiteral("id"), QString::number(id)}}),
              nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer() && viewer()->loaded(); }, 5000));
    pump(NoteViewController::prepareDelayMs + NoteViewController::noticeShownMs + 100);
    ASSERT_TRUE(waitFor([&] { return viewer()->player()->available(); }, 5000))
        << text(QStringLiteral("playbackMessage")).toStdString();
    // Playback advances by the wall clock, so the test leaves the fixture's own time handling
    // before it presses play.
    useRealTime();
    settleScene(30);
    click(QStringLiteral("playButton"));
    // Reaching two whole seconds shows that playback runs on and did not merely start; the limit
    // of 10 s leaves room for the backend to come up.
    ASSERT_TRUE(waitFor([&] { return viewer()->player()->position() >= 2; }, 10'000))
        << "position " << viewer()->player()->position() << ", message "
        << text(QStringLiteral("playbackMessage")).toStdString();
    EXPECT_TRUE(viewer()->player()->playing());
    EXPECT_EQ(text(QStringLiteral("playbackMessage")), QString());
    EXPECT_EQ(viewer()->player()->duration(), 12);
    click(QStringLiteral("playButton"));
    ASSERT_TRUE(waitFor([&] { return !viewer()->player()->playing(); }, 5000));
}

// GStreamer reads its plugin registry once per process, so this case runs in a process of its own
// with an empty plugin folder.
TEST_F(RealPlayerTest, WithoutTheMediaBackendsPluginsTheViewerOpensAndSaysWhy) {
    if (!runningAlone()) {
        QTemporaryDir empty;
        // Both plugin paths lead to the empty folder, and the registry file is placed there too,
        // since a cached registry would still list the installed plugins. The folder outlives the
        // child because runAlone waits for it to finish.
        runAlone({{QStringLiteral("GST_PLUGIN_SYSTEM_PATH_1_0"), empty.path()},
                  {QStringLiteral("GST_PLUGIN_PATH_1_0"), empty.path()},
                  {QStringLiteral("GST_REGISTRY_1_0"),
                   QDir(empty.path()).filePath(QStringLiteral("registry.bin"))},
                  {QStringLiteral("GST_REGISTRY_FORK"), QStringLiteral("no")}});
        // The parent ends here, as runAlone has already judged the child; the steps below belong
        // to the child process.
        return;
    }
    PulseDaemon daemon({nullSink});
    ASSERT_TRUE(daemon.ok()) << daemon.error().toStdString();
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    Router::instance().reset();
    ASSERT_NE(show(QStringLiteral("Notes/NoteViewPage.qml"), {{QStringLiteral("id"), QString::number(id)}}),
              nullptr);
    ASSERT_TRUE(waitFor([&] { return viewer() && viewer()->loaded(); }, 5000));
    pump(NoteViewController::prepareDelayMs + NoteViewController::noticeShownMs + 100);
    // The wait is for the message, because in this case the player never becomes available, as the
    // check further down confirms.
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("playbackMessage")); }, 5000));
    EXPECT_TRUE(text(QStringLiteral("playbackMessage")).contains(QStringLiteral("缺少音频播放组件")))
        << text(QStringLiteral("playbackMessage")).toStdString();
    // The message names wavparse, GStreamer's element for reading WAV files, so the user learns
    // which component to install.
    EXPECT_TRUE(text(QStringLiteral("playbackMessage")).contains(QStringLiteral("wavparse")));
    EXPECT_FALSE(viewer()->player()->available());
    EXPECT_EQ(text(QStringLiteral("noteTitle")), QStringLiteral("Lecture"));
    EXPECT_EQ(text(QStringLiteral("original1")), QStringLiteral("Today we talk about rivers."));
    click(QStringLiteral("playButton")); // does nothing, and nothing breaks
    EXPECT_FALSE(viewer()->player()->playing());
}

TEST_F(NoteViewTest, ANoteWithoutATranscriptShowsItsTitleDateLengthAndPlays) {
    const qint64 id = insertNote(QStringLiteral("Silent start"), true, std::nullopt);
    openViewer(id);
    EXPECT_EQ(text(QStringLiteral("noteTitle")), QStringLiteral("Silent start"));
    EXPECT_EQ(text(QStringLiteral("noteDate")), QStringLiteral("▦ 2024-03-05 10:20"));
    EXPECT_EQ(text(QStringLiteral("durationText")), QStringLiteral("00:12"));
    EXPECT_EQ(viewer()->sections()->count(), 0);
    EXPECT_TRUE(QFile::exists(player->source));
    click(QStringLiteral("playButton"));
    EXPECT_TRUE(viewer()->player()->playing());
    EXPECT_FALSE(storedNote(id)->transcribe.has_value()) << "opening writes nothing";
    expectFits(QStringLiteral("note viewer without a transcript"));
}

TEST_F(NoteViewTest, EditsTitleAndSectionsAndStoresTheTranscript) {
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    openViewer(id);
    viewer()->editTitle();
    pump(10);
    finishDialog(QStringLiteral("rename"), QStringLiteral("River lecture"));
    EXPECT_EQ(text(QStringLiteral("noteTitle")), QStringLiteral("River lecture"));
    // The screen shows the new title at once, but the row is written asynchronously, so the store
    // is polled and not read a single time.
    ASSERT_TRUE(waitFor([&] { return storedNote(id)->title == QStringLiteral("River lecture"); }, 5000));

    // The flag picks the text to edit, false the translation and true the original; the section is
    // given by its index from 0, so this is the one about rivers.
    viewer()->editSection(1, false);
    pump(10);
    EXPECT_EQ(property(QStringLiteral("textEdit"), "text").toString(), QStringLiteral("今天我们谈谈河流。"));
    // An empty string is an answer that clears the translation, unlike the default result of
    // finishDialog, which means that the dialog was dismissed.
    finishDialog(QStringLiteral("textEdit"), QString());
    ASSERT_TRUE(waitFor(
        [&] {
            const auto note = storedNote(id);
            return note && decodeTranscript(*note->transcribe).at(1).translation == QString();
        },
        5000));
    EXPECT_FALSE(shown(QStringLiteral("translationBlock1")));
    // A cleared translation is stored as an empty string and not as null or a missing key, and the
    // viewer then hides its block.
    EXPECT_TRUE(storedNote(id)->transcribe->contains(QStringLiteral("\"translation\":\"\"")));

    viewer()->editSection(0, true);
    pump(10);
    finishDialog(QStringLiteral("textEdit"), QStringLiteral("Hello, and welcome."));
    ASSERT_TRUE(waitFor(
        [&] {
            return decodeTranscript(*storedNote(id)->transcribe).at(0).original ==
                   QStringLiteral("Hello, and welcome.");
        },
        5000));
    EXPECT_EQ(text(QStringLiteral("original0")), QStringLiteral("Hello, and welcome."));
}

TEST_F(NoteViewTest, AReadOnlyDataFolderShowsTheNoteAndSaysAnEditIsNotKept) {
    const qint64 id = insertNoteEarlier(QStringLiteral("Lecture"));
    const QString documents = paths::documentsDir();
    if (!makeReadOnly(documents)) GTEST_SKIP() << "cannot make a folder read-only here";
    // The destructor gives the folder its write access back on each way out of the test, a failed
    // assertion included; otherwise later work on the folder would meet it read-only.
    struct Restore {
        QString dir;
        ~Restore() { unmountOrRestore(dir); }
    } restore{documents};

    openViewer(id);
    EXPECT_EQ(text(QStringLiteral("noteTitle")), QStringLiteral("Lecture"));
    EXPECT_EQ(text(QStringLiteral("original0")), sampleSections[0].original.value_or(QString()));
    EXPECT_TRUE(viewer()->player()->available());

    viewer()->editSection(0, true);
    pump(10);
    finishDialog(QStringLiteral("textEdit"), QStringLiteral("changed"));
    ASSERT_TRUE(waitFor([&] { return !toast().isEmpty(); }, 5000));
    EXPECT_EQ(toast(), QStringLiteral("无法保存：笔记文件夹只读，记录只能查看"));
    // Reading still works on the read-only folder, so the stored row can be compared with the
    // sample text to show that the edit never reached it.
    EXPECT_EQ(decodeTranscript(*storedNote(id)->transcribe).at(0).original, sampleSections[0].original);
}

TEST_F(NoteViewTest, TappingATextOpensTheFontDialogWhoseChangesApplyAtOnceAndAreSavedOnRemember) {
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    openViewer(id);
    click(QStringLiteral("translation0"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("sizeLabel")); }, 3000));
    settleScene(300);
    click(QStringLiteral("swatch0")); // red, applied at once
    EXPECT_EQ(property(QStringLiteral("translation0"), "color").value<QColor>(), QColor("#F44336"));
    EXPECT_NE(Settings::storage().getTargetFontColor(), Rgba::fromArgb(0xFFF44336)) << "not stored yet";
    click(QStringLiteral("rememberButton"));
    ASSERT_TRUE(waitFor([&] { return !shown(QStringLiteral("sizeLabel")); }, 3000));
    const Rgba stored = Settings::storage().getTargetFontColor();
    // Stored colour parts are fractions from 0 to 1: 0xF4 is 244, and 244 / 255 is about 0.957.
    // The tolerance of 0.01 is wider than one step of 1 / 255, so rounding on the way to storage
    // does not matter.
    EXPECT_NEAR(stored.r, 0xF4 / 255.0, 0.01);
    EXPECT_NEAR(stored.g, 0x43 / 255.0, 0.01);
    EXPECT_EQ(property(QStringLiteral("original0"), "color").value<QColor>(),
              viewer()->textStyle()->originalFontColor())
        << "the originals keep their colour";
}

TEST_F(NoteViewTest, AFontStyleThatCannotBeStoredIsSaidAndTheViewerStays) {
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    openViewer(id);
    // Blocked after the viewer has opened, so the failure falls on the remember step and not on
    // loading the page.
    blockPreferences();
    click(QStringLiteral("translation0"));
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("sizeLabel")); }, 3000));
    settleScene(300);
    click(QStringLiteral("swatch0"));
    click(QStringLiteral("rememberButton"));
    // Just the beginning is compared, as the remainder can carry a reason that differs between
    // systems.
    EXPECT_TRUE(toastText().startsWith("Error: cannot save preferences")) << toastText().toStdString();
    EXPECT_EQ(property(QStringLiteral("translation0"), "color").value<QColor>(), QColor("#F44336"))
        << "the style applies to this viewer even though it is not kept";
}

// The ✦ menu opens below its icon at the right edge as a card in the product's style, inside the window.
TEST_F(NoteViewTest, TheSparkleMenuIsStyledAndStaysInsideTheWindow) {
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    for (const QSize size : {QSize(360, 690), QSize(600, 800), QSize(1280, 900)}) {
        SCOPED_TRACE(size.width());
        openViewer(id, size);
        click(QStringLiteral("menuButton"));
        settleScene(300);
        auto* card = object(QStringLiteral("viewerMenu"))->property("background").value<QQuickItem*>();
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->property("color").value<QColor>(), QColor(Qt::white));
        EXPECT_GT(card->property("radius").toReal(), 0);
        for (const char* name : {"menuAi", "menuDelete"}) {
            auto* entry = item(QString::fromLatin1(name));
            ASSERT_TRUE(entry && entry->isVisible()) << name;
            // The menu places its entries in coordinates of its own; mapping to the scene lets one
            // containment check cover all four window edges.
            const QRectF r = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(r))
                << name << " inside the window";
            EXPECT_EQ(item(QString::fromLatin1(name) + "Label")->property("font").value<QFont>().family(),
                      QStringLiteral("WenQuanYi Micro Hei"));
        }
        expectFits(QStringLiteral("viewer menu"));
    }
}

TEST_F(NoteViewTest, DeleteAsksFirstThenRemovesNoteAndRecording) {
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    const QString raw = *FileUtil::recordingPath(QStringLiteral("audio_1.pcm"));
    openViewer(id);
    // openViewer shows the page without adding a route. This entry gives the router something to
    // leave, so a depth of 1 after the deletion proves that the viewer went back.
    Router::instance().push(QStringLiteral("/note_view"), {{QStringLiteral("id"), QString::number(id)}});
    viewer()->menuChosen(QStringLiteral("delete"));
    pump(10);
    finishDialog(QStringLiteral("confirm"), false);
    EXPECT_TRUE(storedNote(id).has_value());
    // Opens the same question directly, after the refusal above has shown that an answer of false
    // leaves the row in place.
    viewer()->confirmDelete();
    pump(10);
    EXPECT_EQ(property(QStringLiteral("confirm"), "content").toString(),
              QStringLiteral("您确定要删除此转录记录吗？删除后数据将无法恢复。"));
    finishDialog(QStringLiteral("confirm"), true);
    ASSERT_TRUE(waitFor([&] { return !storedNote(id).has_value(); }, 5000));
    ASSERT_TRUE(waitFor([&] { return Router::instance().depth() == 1; }, 5000));
    // The recording goes together with its row; a file left behind would no longer be named by any
    // note here.
    EXPECT_FALSE(QFile::exists(raw));
}

TEST_F(NoteViewTest, SavesAudioAndTranscriptIntoTheChosenFolder) {
    const qint64 id = insertNote(QStringLiteral("a/b"));
    openViewer(id);
    QTemporaryDir out;
    folders->folder = out.path();
    // Spawned and not run to its end, because the export waits for the choice sheet and the test
    // itself has to answer it.
    auto audio = spawn(viewer()->exportAudio());
    pump(10);
    finishDialog(QStringLiteral("choiceSheet"), QStringLiteral("save"));
    ASSERT_TRUE(waitFor([&] { return audio->done; }, 5000));
    // The title's slash is made safe, so the save succeeds where a raw title would name a folder.
    EXPECT_EQ(toast(), QStringLiteral("已保存 2024-03-05 a-b.wav"));
    // A WAV header of 44 bytes in front of the 384000 raw bytes makes 384044, so the samples are
    // wrapped and not encoded again.
    EXPECT_EQ(QFileInfo(QDir(out.path()).filePath(QStringLiteral("2024-03-05 a-b.wav"))).size(),
              44 + 16000 * 2 * 12);

    auto srt = spawn(viewer()->exportTranscript(NoteExport::Format::Srt));
    pump(10);
    finishDialog(QStringLiteral("choiceSheet"), QStringLiteral("save"));
    ASSERT_TRUE(waitFor([&] { return srt->done; }, 5000));
    // The two exports build their names differently: the audio name has a space between date and
    // title, the transcript name has none. Both turn the slash into a hyphen.
    EXPECT_EQ(toast(), QStringLiteral("已保存 2024-03-05a-b.srt"))
        << QDir(out.path()).entryList().join(u',').toStdString();
    EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath(QStringLiteral("2024-03-05a-b.srt"))))
        << QDir(out.path()).entryList(QDir::Files).join(u',').toStdString();

    // From here the picker returns no folder, which ends the export with a notice of its own. The
    // last case below stops earlier, at the dismissed sheet, and is checked for a loading notice
    // left standing.
    folders->folder.reset();
    auto none = spawn(viewer()->exportTranscript(NoteExport::Format::Txt));
    pump(10);
    finishDialog(QStringLiteral("choiceSheet"), QStringLiteral("save"));
    ASSERT_TRUE(waitFor([&] { return none->done; }, 5000));
    EXPECT_EQ(toast(), QStringLiteral("未选择保存路径"));

    auto cancelled = spawn(viewer()->exportTranscript(NoteExport::Format::Txt));
    pump(10);
    finishDialog(QStringLiteral("choiceSheet"));
    ASSERT_TRUE(waitFor([&] { return cancelled->done; }, 5000));
    EXPECT_FALSE(NoticeCenter::installed().loadingVisible());
}

// Qt's own folder dialog (the offscreen platform has no native one), driven as a user would.
class RealFolderDialogTest : public NoteViewTest {
  protected:
    void SetUp() override {
        NoteViewTest::SetUp();
        FolderPicker::install(std::make_unique<DialogFolderPicker>());
        // The picker this pointed to has just been replaced, so the pointer is cleared to keep a
        // test from scripting an object that is no longer in use.
        folders = nullptr;
    }
    QObject* dialog() const { return object(QStringLiteral("folderDialog")); }
    QString dialogFolder() const {
        // Cleaned so that a trailing or doubled slash in the dialog's URL cannot fail the
        // comparison with a QDir path.
        return QDir::cleanPath(dialog()->property("currentFolder").toUrl().toLocalFile());
    }
    bool dialogShown() const { return dialog() && dialog()->property("visible").toBool(); }
    // A button of the dialog by its label.
    QQuickItem* button(const QString& label) const {
        // Searches depth first from the window's root item, as the dialog is drawn in the same
        // scene. It has to be a std::function because a lambda cannot call itself by name. No
        // match, or no window, gives null, which the tests assert against before clicking.
        std::function<QQuickItem*(QQuickItem*)> find = [&](QQuickItem* at) -> QQuickItem* {
            // Hidden buttons are passed over since a click could not reach them, and the mnemonic
            // mark is removed, so a label written as &Open is found as Open.
            if (at->inherits("QQuickAbstractButton") && at->isVisible() &&
                at->property("text").toString().remove(u'&') == label)
                return at;
            for (auto* child : at->childItems())
                if (auto* found = find(child)) return found;
            return nullptr;
        };
        return window ? find(rootItem(window)) : nullptr;
    }
    // Opens the save choice of an export and waits for the dialog.
    void chooseSave() {
        pump(10);
        finishDialog(QStringLiteral("choiceSheet"), QStringLiteral("save"));
        useRealTime();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the previous dialog
        ASSERT_TRUE(waitFor([&] { return dialogShown(); }, 5000)) << "the folder dialog did not show";
        settleScene(200);
    }
};

TEST_F(RealFolderDialogTest, SavesIntoTheFolderChosenInTheDialogWhichOpensWhereTheLastSaveWent) {
    const QDir documents(paths::documentsDir());
    // The name exports sorts before zz-other, so it is expected in the dialog's first row, with
    // another folder present to make that order count.
    ASSERT_TRUE(documents.mkpath(QStringLiteral("exports")));
    ASSERT_TRUE(documents.mkpath(QStringLiteral("zz-other")));
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    openViewer(id);

    auto audio = spawn(viewer()->exportAudio());
    chooseSave();
    EXPECT_EQ(dialogFolder().toStdString(), documents.path().toStdString());
    EXPECT_FALSE(NoticeCenter::installed().loadingVisible()) << "the loading notice covers the dialog";
    ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("folderDialogDelegate0")); }, 5000));
    QQuickItem* row = item(QStringLiteral("folderDialogDelegate0"));
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    // Being visible is not enough for a click to arrive. The topmost item at the row's centre is
    // what would receive it, so that item has to be the row or lie within it.
    EXPECT_TRUE(isWithin(topmostAt(centre), row)) << "something covers the dialog";
    EXPECT_EQ(row->property("fileName").toString(), QStringLiteral("exports"));
    // The click selects the row; the Open button then accepts the selection and lets the export go
    // on.
    clickItem(row);
    settleScene(50);
    ASSERT_NE(button(QStringLiteral("Open")), nullptr);
    clickItem(button(QStringLiteral("Open")));
    ASSERT_TRUE(waitFor([&] { return audio->done; }, 5000));
    EXPECT_EQ(toast(), QStringLiteral("已保存 2024-03-05 Lecture.wav"));
    EXPECT_EQ(QFileInfo(documents.filePath(QStringLiteral("exports/2024-03-05 Lecture.wav"))).size(),
              44 + 16000 * 2 * 12);

    // This local hides the fixture's text helper for the remainder of the test, so item texts
    // cannot be read by that name below.
    auto text = spawn(viewer()->exportTranscript(NoteExport::Format::Txt));
    chooseSave();
    EXPECT_EQ(dialogFolder().toStdString(), documents.filePath(QStringLiteral("exports")).toStdString())
        << "the folder chosen last";
    ASSERT_NE(button(QStringLiteral("Cancel")), nullptr);
    clickItem(button(QStringLiteral("Cancel")));
    ASSERT_TRUE(waitFor([&] { return text->done; }, 5000));
    EXPECT_EQ(toast(), QStringLiteral("未选择保存路径"));
}

// Qt's QML folder as a machine without one module has it: a folder of links to everything else.
QString qmlImportsWithout(const QString& module, const QDir& into) {
    // Walks down the module path one level at a time. For Qt/labs/folderlistmodel it links all but
    // Qt, makes a real Qt folder, links all of its content but labs, makes labs, and there links
    // all but folderlistmodel. A link to a whole parent folder would bring the module back in.
    QString from = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    QString to = into.path();
    for (const QString& part : module.split(u'/')) {
        for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry.fileName() != part)
                QFile::link(entry.absoluteFilePath(), QDir(to).filePath(entry.fileName()));
        from = QDir(from).filePath(part);
        to = QDir(to).filePath(part);
        // Where the module is not installed the walk ends early: the target folder has not been
        // made, and the rmdir below finds nothing to remove. Otherwise that call removes the empty
        // folder that the last mkpath made.
        if (!QFileInfo(from).isDir()) break;
        QDir().mkpath(to);
    }
    QDir().rmdir(to); // the module itself stays absent
    return into.path();
}

// Module loads are kept for the process, so this runs in a process of its own.
TEST_F(RealFolderDialogTest, ADialogThatCannotBeShownEndsTheExportWithANotice) {
    if (!runningAlone()) {
        runAlone({});
        return;
    }
    QTemporaryDir imports;
    const QString system = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    const QString without =
        qmlImportsWithout(QStringLiteral("Qt/labs/folderlistmodel"), QDir(imports.path()));
    // The link tree is checked before use: the dialogs module has to be there and the folder list
    // module absent, so the failure comes from what the dialog needs and not from a missing
    // dialog.
    ASSERT_FALSE(QFileInfo::exists(QDir(without).filePath(QStringLiteral("Qt/labs/folderlistmodel/qmldir"))));
    ASSERT_TRUE(QFileInfo::exists(QDir(without).filePath(QStringLiteral("QtQuick/Dialogs/qmldir"))));
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    openViewer(id);
    // The paths are exchanged after the viewer has opened, so its own imports come from the full
    // folder and the picker's dialog meets the reduced one.
    QStringList paths = engine->importPathList();
    paths.replaceInStrings(system, without);
    engine->setImportPathList(paths);
    auto audio = spawn(viewer()->exportAudio());
    pump(10);
    finishDialog(QStringLiteral("choiceSheet"), QStringLiteral("save"));
    useRealTime();
    ASSERT_TRUE(waitFor([&] { return audio->done; }, 5000)) << "the export still waits for the picker";
    EXPECT_EQ(toast(), QString::fromUtf16(DialogFolderPicker::unavailableText));
    EXPECT_FALSE(NoticeCenter::installed().loadingVisible());
}

// --- exports -----------------------------------------------------------------------------------

struct Cue {
    QString start, end, text;
    // Equality by member lets a whole list of cues be compared in one expectation.
    bool operator==(const Cue&) const = default;
};

// A strict reader: cue numbers run from 1 without gaps, the time line matches the whole pattern,
// and at least one line of text follows. A single bad block gives an empty list, so a comparison
// with expected cues fails instead of passing on part of the input.
QList<Cue> parseSubRip(const QString& srt) {
    QList<Cue> cues;
    static const QRegularExpression time(
        QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d,\\d\\d\\d) --> (\\d\\d:\\d\\d:\\d\\d,\\d\\d\\d)$"));
    for (const QString& block : srt.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const QStringList lines = block.trimmed().split(u'\n');
        // A line that is no number becomes 0, which cannot equal the expected number since that is
        // at least 1.
        if (lines.size() < 3 || lines[0].toInt() != cues.size() + 1) return {};
        const auto m = time.match(lines[1]);
        if (!m.hasMatch()) return {};
        cues << Cue{m.captured(1), m.captured(2), lines.mid(2).join(u'\n')};
    }
    return cues;
}

TEST(NoteExportText, SubRipParsesBackIntoOneCuePerSection) {
    QList<Section> sections = sampleSections;
    // The blank section starts at 3 s, between the starts 0 and 4. It gets no cue and no number,
    // yet its start still ends the cue before it: the first expected cue stops at 3 s and not at
    // 4.
    sections.insert(1, Section{9, 3, 1, QStringLiteral("  "), std::nullopt}); // no text: no cue
    // The line break is expected to become a space, so the original fills one line of the cue and
    // the translation the next.
    sections[0].original = QStringLiteral("Hello\nand welcome.");
    const QList<Cue> expected = {
        {QStringLiteral("00:00:00,000"), QStringLiteral("00:00:03,000"),
         QStringLiteral("Hello and welcome.\n你好，欢迎。")},
        {QStringLiteral("00:00:04,000"), QStringLiteral("00:00:09,000"),
         QStringLiteral("Today we talk about rivers.\n今天我们谈谈河流。")},
        {QStringLiteral("00:00:09,000"), QStringLiteral("00:00:14,000"),
         QStringLiteral("Thank you.\n谢谢。")},
    };
    EXPECT_EQ(parseSubRip(NoteExport::subRip(sections, 5)), expected)
        << "the last cue runs 5 s past a note end before it";
    // A length of 3725 s is 1 h, 2 min and 5 s. It lies past the last start of 9 s, so here the
    // cue ends at the note's length itself.
    EXPECT_EQ(parseSubRip(NoteExport::subRip(sections, 3725)).last().end, QStringLiteral("01:02:05,000"));

    Note note;
    note.title = QStringLiteral("Lecture");
    note.create_at = QStringLiteral("2024-03-05 10:20:30.000");
    note.duration = 12;
    // The created time is cut to the minute, 10:20:30 to 10:20, and 12 s becomes 00:12; the
    // sections follow after a blank line, each under its start time.
    EXPECT_EQ(
        NoteExport::transcriptText(note, sampleSections.mid(0, 1)),
        QStringLiteral("Lecture\n2024-03-05 10:20  00:12\n\n[00:00]\nHello and welcome.\n你好，欢迎。\n"));
}

TEST(MarkdownText, CopyGivesPlainText) {
    const QString md =
        QStringLiteral("## 核心要点\n\n这是 **重要** 的 [链接](https://example.invalid) 和 _强调_。\n");
    EXPECT_EQ(MarkdownText::panelPlainText(md), QStringLiteral("核心要点\n\n这是 重要 的 链接 和 强调。"));
    // The added list item holds characters that are special in HTML. They have to arrive as typed,
    // neither as entities nor lost, although the Markdown marks around the other words go.
    const QString page = MarkdownText::pagePlainText(md + QStringLiteral("\n- a < b & c\n"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("核心要点"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("a < b & c"))) << page.toStdString();
    EXPECT_FALSE(page.contains(u'<' + QStringLiteral("p")));
    EXPECT_FALSE(page.contains(QStringLiteral("**")));
}

// --- AI summary --------------------------------------------------------------------------------

TEST_F(NoteViewTest, SummaryPanelStreamsPiecesInOrderAndSkipsFailures) {
    // No sections: a notice and no call.
    AiWidgetController empty{SectionSource(QVariantList{})};
    run(empty.load());
    EXPECT_EQ(toast(), QStringLiteral("暂无内容可供总结"));
    EXPECT_TRUE(summaryCalls.isEmpty());
    EXPECT_FALSE(empty.loading());

    pieces = {piece(0, "## 要点\n"), piece(3, "", "quota"), piece(0, "- **河流**\n"),
              piece(0, "见 [地图](x)\n")};
    *hold = true;
    AiWidgetController panel{SectionSource(sampleSections)};
    auto loading = spawn(panel.load());
    pump(400);
    EXPECT_TRUE(panel.loading());
    // Hold keeps the fourth piece back, so the text consists of the first and the third. The
    // second, with code 3, was skipped without ending the stream.
    EXPECT_EQ(panel.content(), QStringLiteral("## 要点\n- **河流**\n"));
    panel.loadAiSummary(); // "重新生成" while loading
    pump(20);
    // A request made while one is loading is dropped, so the count stays at 1 and the pieces
    // cannot arrive twice.
    EXPECT_EQ(summaryCalls.size(), 1);
    *hold = false;
    pump(50);
    ASSERT_TRUE(loading->done);
    EXPECT_FALSE(panel.loading());
    EXPECT_EQ(panel.content(), QStringLiteral("## 要点\n- **河流**\n见 [地图](x)\n"));
    // The panel asks with type 2, while the full page asks with 1, as the next test checks.
    EXPECT_EQ(summaryCalls.first().second, 2);
    const Note sent =
        Note::fromJson(QJsonDocument::fromJson(summaryCalls.first().first.toUtf8()).object().toVariantMap());
    // The body sent is a note in JSON that carries the transcript alone; the title is left unset.
    EXPECT_EQ(decodeTranscript(*sent.transcribe), sampleSections);
    EXPECT_FALSE(sent.title.has_value());

    panel.copyContent();
    EXPECT_EQ(clipboard->text, QStringLiteral("要点\n- 河流\n见 地图"));
    EXPECT_EQ(toast(), QStringLiteral("内容已复制"));
}

TEST_F(NoteViewTest, SummarySheetFromTheViewerAndThePage) {
    const qint64 id = insertNote(QStringLiteral("Lecture"));
    openViewer(id);
    pieces = {piece(0, "# 总结\n"), piece(0, "河流很**重要**。\n")};
    viewer()->menuChosen(QStringLiteral("ai"));
    pump(500);
    settleScene(50);
    ASSERT_NE(AiWidgetController::registered(), nullptr);
    EXPECT_EQ(AiWidgetController::registered()->content(), QStringLiteral("# 总结\n河流很**重要**。\n"));
    EXPECT_TRUE(shown(QStringLiteral("aiContent")));
    expectFits(QStringLiteral("summary sheet"));
    // Closed by a tap outside, the panel is kept with its content and not generated again.
    finishDialog(QStringLiteral("aiSummary"));
    viewer()->openAiSummary();
    pump(500);
    EXPECT_EQ(summaryCalls.size(), 1);
    // The close icon gives the panel up, unlike the dismissal above: once its deferred delete has
    // run, no controller is registered and the summary is gone with it.
    click(QStringLiteral("aiClose"));
    pump(10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(AiWidgetController::registered(), nullptr);

    Note note = *storedNote(id);
    // The page takes the whole note as JSON, not an id, and makes a call of its own. The canned
    // pieces serve again because each stream works on a copy.
    ASSERT_NE(show(QStringLiteral("Notes/AiSummaryPage.qml"), {{QStringLiteral("note"), note.toJson()}}),
              nullptr);
    pump(1200);
    auto* page = controller<AiSummaryController>(QStringLiteral("aiSummaryController"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->content(), QStringLiteral("# 总结\n河流很**重要**。\n"));
    EXPECT_EQ(summaryCalls.last().second, 1);
    EXPECT_EQ(text(QStringLiteral("aiPageContent")), QStringLiteral("总结\n河流很重要。"));
    click(QStringLiteral("aiPageCopy"));
    EXPECT_EQ(clipboard->text, QStringLiteral("总结\n河流很重要。"));
    EXPECT_EQ(text(QStringLiteral("aiPageMessage")), QStringLiteral("内容已复制到剪贴板"));
    EXPECT_TRUE(shown(QStringLiteral("aiPageMessage")));
    expectFits(QStringLiteral("summary page"));
}

TEST_F(NoteViewTest, SummaryPanelIsKeptOnlyForTheSameSections) {
    // This text shares no sentence with the sample sections, so the body of a call shows which
    // note was summarised.
    const QList<Section> mountains = {
        {1, 0, std::nullopt, QStringLiteral("Mountains are high."), QStringLiteral("山很高。")}};
    const qint64 a = insertNote(QStringLiteral("A"));
    const qint64 b = insertNote(QStringLiteral("B"), true, mountains);
    const auto summarise = [&](const QByteArray& text) {
        // Replaces the canned text before the panel opens. If a kept panel makes no call, the new
        // text stays unread and the controller goes on showing the old one.
        pieces = {piece(0, text.toStdString())};
        viewer()->menuChosen(QStringLiteral("ai"));
        pump(500);
        settleScene(30);
    };
    const auto lastBodyHas = [&](const QString& text) {
        return !summaryCalls.isEmpty() && summaryCalls.last().first.contains(text);
    };

    openViewer(a);
    summarise("A的总结");
    EXPECT_EQ(AiWidgetController::registered()->content(), QStringLiteral("A的总结"));
    finishDialog(QStringLiteral("aiSummary"));
    summarise("again");
    EXPECT_EQ(summaryCalls.size(), 1) << "the same note keeps its summary";
    finishDialog(QStringLiteral("aiSummary"));

    // Another note: its own summary, and "重新生成" summarises it, not the first note.
    openViewer(b);
    summarise("B的总结");
    ASSERT_EQ(summaryCalls.size(), 2);
    EXPECT_TRUE(lastBodyHas(QStringLiteral("Mountains are high.")));
    EXPECT_EQ(AiWidgetController::registered()->content(), QStringLiteral("B的总结"));
    AiWidgetController::registered()->loadAiSummary();
    pump(500);
    ASSERT_EQ(summaryCalls.size(), 3);
    EXPECT_TRUE(lastBodyHas(QStringLiteral("Mountains are high.")));
    EXPECT_FALSE(lastBodyHas(QStringLiteral("rivers")));
    finishDialog(QStringLiteral("aiSummary"));

    // A live session's summary: kept while that transcript lives, gone with it.
    {
        // The inner scope ends the transcript and its panels before the viewer's next summary. The
        // transcript is declared first and so destroyed last, after the panels that were given a
        // pointer to it.
        TranscriptModel session;
        session.reset(sampleSections);
        AiSummaryPanels panels;
        AiWidgetController* panel = panels.acquire(QVariant::fromValue<QObject*>(&session));
        EXPECT_NE(panel->content(), QStringLiteral("B的总结"));
        pieces = {piece(0, "会议总结")};
        // No dialog is involved here, so the test itself tells the panel that it is on screen,
        // which starts the load.
        panel->shown();
        pump(500);
        // Asking again for the same transcript returns the same controller, with its content,
        // rather than a new one.
        EXPECT_EQ(panels.acquire(QVariant::fromValue<QObject*>(&session)), panel);
        EXPECT_EQ(panel->content(), QStringLiteral("会议总结"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto calls = summaryCalls.size();
    summarise("B again");
    EXPECT_EQ(AiWidgetController::registered()->content(), QStringLiteral("B again"));
    AiWidgetController::registered()->loadAiSummary();
    pump(500);
    // That notice would mean the reload had looked for sections in the transcript that no longer
    // exists.
    EXPECT_NE(toast(), QStringLiteral("暂无内容可供总结"));
    // The two calls are the new summary for B, whose earlier one was not kept past the live
    // session, and the explicit reload.
    EXPECT_EQ(summaryCalls.size(), calls + 2);
    EXPECT_TRUE(lastBodyHas(QStringLiteral("Mountains are high.")));
}

// --- polish ------------------------------------------------------------------------------------

TEST_F(NoteViewTest, PolishRefusesABlankSourceWithoutACall) {
    AiRepairController repair;
    // Spaces alone count as blank. This fixture starts no server, and the state stays Initial
    // because the refusal comes before a request begins.
    repair.setProperty("sourceText", QStringLiteral("   "));
    run(repair.request());
    EXPECT_EQ(toast(), QStringLiteral("当前原文没有内容"));
    EXPECT_EQ(repair.state(), AiRepairController::State::Initial);
}

class PolishServerTest : public NoteViewTest {
  protected:
    void SetUp() override {
        NoteViewTest::SetUp();
        // The server has to listen before the client below opens its first channel.
        ASSERT_TRUE(server.start()) << server.lastError().toStdString();
        useRealTime();
        fillClientIdentity();
        // A single-attempt call (the polish) needs the channel start-up opens.
        GrpcClient::instance();
        ASSERT_TRUE(waitFor([] { return GrpcClient::instance().initialChannelDone(); }));
    }
    void TearDown() override {
        // The base goes first, so that the screen and its controllers are gone before the server
        // they call is stopped.
        NoteViewTest::TearDown();
        server.stop();
    }
    VoxiloServerFixture server;
};

TEST_F(PolishServerTest, AcceptedSuggestionIsTheDialogsResult) {
    ASSERT_NE(show(QStringLiteral("Ui/PendingScreen.qml")), nullptr);
    auto result = spawn(Dialogs::instance().open(
        QStringLiteral("aiRepair"), {{QStringLiteral("original"), QStringLiteral("The river is long.")},
                                     {QStringLiteral("translation"), QStringLiteral("河流长。")},
                                     {QStringLiteral("fromLanguage"), QStringLiteral("en-US")},
                                     {QStringLiteral("toLanguage"), QStringLiteral("zh-CN")}}));
    settleScene(50);
    EXPECT_EQ(text(QStringLiteral("aiRepairTitle")), QStringLiteral("✦ AI 智能润色"));
    click(QStringLiteral("aiRepairStart"));
    ASSERT_TRUE(
        waitFor([&] { return text(QStringLiteral("aiRepairTitle")) == QStringLiteral("✦ AI 优化建议"); }));
    // The wording is up to the server, so it is read from the screen and later compared with the
    // dialog's result instead of a fixed text.
    const QString suggestion = text(QStringLiteral("aiRepairSuggestion"));
    EXPECT_FALSE(suggestion.trimmed().isEmpty());
    settleScene(30);
    click(QStringLiteral("aiRepairAccept"));
    ASSERT_TRUE(waitFor([&] { return result->done; }));
    EXPECT_EQ(result->value->toString(), suggestion);
}

// The document comes from the server as a ZIP whose word/document.xml holds the sections.
TEST_F(PolishServerTest, DocumentIsAnOfficeZipWithTheSections) {
    Note note;
    note.title = QStringLiteral("Lecture");
    note.create_at = QStringLiteral("2024-03-05 10:20:30.000");
    note.duration = 12;
    note.transcribe = encodeTranscript(sampleSections);
    auto fetched = spawn(NoteExport::documentBytes(note));
    ASSERT_TRUE(waitFor([&] { return fetched->done; }));
    ASSERT_FALSE(fetched->error) << fetched->errorText().toStdString();
    const QByteArray zip = *fetched->value;
    // Stored entries: local header, name, data.
    QMap<QString, QByteArray> entries;
    // Each entry begins with a local header of 30 fixed bytes whose first four are the signature.
    // The loop ends at another signature, such as that of the central directory after the last
    // entry, or when fewer than 30 bytes remain.
    for (qsizetype at = 0; at + 30 <= zip.size() && zip.mid(at, 4) == QByteArray("PK\x03\x04", 4);) {
        // ZIP numbers are little-endian and can lie at odd addresses; reading them through this
        // function works for both. Offsets count from the start of the current header.
        const auto u16 = [&](int off) { return qFromLittleEndian<quint16>(zip.constData() + at + off); };
        const auto u32 = [&](int off) { return qFromLittleEndian<quint32>(zip.constData() + at + off); };
        // Method 0 means uncompressed, so the compressed size at offset 18 is also the real size
        // and the bytes can be read as they are.
        ASSERT_EQ(u16(8), 0) << "stored";
        const quint32 size = u32(18);
        const QString name = QString::fromUtf8(zip.mid(at + 30, u16(26)));
        // The data follows the name and an extra field, whose lengths stand at offsets 26 and 28.
        // For word/document.xml, 17 bytes long, with no extra field it starts 47 bytes after the
        // header.
        const qsizetype data = at + 30 + u16(26) + u16(28);
        entries.insert(name, zip.mid(data, size));
        at = data + size;
    }
    ASSERT_TRUE(entries.contains(QStringLiteral("word/document.xml")))
        << entries.keys().join(u',').toStdString();
    const QByteArray xml = entries.value(QStringLiteral("word/document.xml"));
    QXmlStreamReader reader(xml);
    QString texts;
    // Character data is joined across all elements, so a sentence is found even when the document
    // splits it into several runs. The loop also stops on malformed XML, which the check after it
    // tells from a normal end.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::Characters) texts += reader.text();
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // The sample sections all have both texts set, so the optionals can be dereferenced without a
    // check.
    for (const Section& s : sampleSections) {
        EXPECT_TRUE(texts.contains(*s.original)) << s.original->toStdString();
        EXPECT_TRUE(texts.contains(*s.translation)) << s.translation->toStdString();
    }
}

} // namespace
} // namespace lingora::test
