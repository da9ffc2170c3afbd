// The home page's and the note viewer's controllers reach everything they use through their
// environments: built over a clock, a bus, a note store and screens of the test's own, they never
// touch the runtime's.
#include "test_support.h"

#include "app_global.h"
#include "audio_player.h"
#include "event_bus.h"
#include "events.h"
#include "home_controller.h"
#include "note_view_controller.h"
#include "section.h"
#include "ui_services.h"

using namespace lingora;
using lingora::test::RecordingNotices;
using lingora::test::RuntimeTest;

namespace {

// Runs the home page's and the note viewer's controllers through their main flows on environments
// owned by the test. Outside holds the clock, the bus, the notices and an ordered list of dialogs
// and routes, which the environments point to. Two clocks are in play: clock->runPending() lets
// work queued on the runtime finish, while out.clock.advance() moves the page's own delays. The
// fixture also listens on the runtime's bus, where the count must stay at zero.
struct SilentPlayer final : AudioPlayer {
    bool available() const override { return false; }
    void setSource(const QString&) override {}
    void play() override {}
    void pause() override {}
    void seek(qint64) override {}
    void setRate(double) override {}
    void setVolume(double) override {}
};

// Grants everything without waiting, so the start of a session is never held up by the permission.
struct GrantedMicrophone final : MicrophonePermission {
    QCoro::Task<bool> hasInput() override { co_return true; }
    QCoro::Task<bool> isGranted() override { co_return true; }
    QCoro::Task<bool> request() override { co_return true; }
};

// The recording's name follows from the id, so note 7 has "7.pcm", which the delete test looks
// for.
Note note(qint64 id, QString title) {
    Note n;
    n.id = id;
    n.title = title;
    n.create_at = QStringLiteral("2026-01-02 03:04:05.000");
    n.duration = 12;
    n.audio = QStringLiteral("%1.pcm").arg(id);
    return n;
}

// What a screen's flows asked of the outside world, in order.
struct Outside {
    VirtualClock clock;
    EventBus bus;
    RecordingNotices notices;
    test::EventLog analytics;
    // Starts without a stored account, which is the signed-out state the home test begins with.
    AppGlobal global;
    QStringList asked; // dialogs opened and routes taken
    QVariant dialogAnswer;
    // The function keeps a pointer to this object, so Outside must outlive the controller that
    // receives it. The answer is read when the dialog opens and has to be set before that.
    std::function<QCoro::Task<QVariant>(QString, QVariantMap)> openDialog() {
        return [this](QString kind, QVariantMap) -> QCoro::Task<QVariant> {
            asked << QStringLiteral("dialog ") + kind;
            co_return dialogAnswer;
        };
    }
};

} // namespace

class NotesControllersTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Anything that reached the runtime instead of the environment shows here.
        runtimeReload = Runtime::bus().on<NoteCRUDEvent>([this](const NoteCRUDEvent&) { ++runtimeEvents; });
    }
    // A member of the fixture, so it outlives the controllers, which are locals of the tests and
    // hold pointers into it.
    Outside out;
    // Held by the fixture so that the listener stays registered for the whole test.
    Subscription runtimeReload;
    int runtimeEvents = 0;
};

TEST_F(NotesControllersTest, HomeListsStartsAndReloadsThroughItsEnvironment) {
    GrantedMicrophone microphone;
    int listed = 0;
    int updateChecks = 0;
    std::vector<bool> sources;
    HomeEnvironment env;
    env.clock = &out.clock;
    env.bus = &out.bus;
    env.notices = &out.notices;
    env.analytics = &out.analytics;
    env.microphone = &microphone;
    env.global = [this]() -> const AppGlobal& { return out.global; };
    env.chooseSource = [&](bool systemAudio) { sources.push_back(systemAudio); };
    env.registerDevice = []() -> QCoro::Task<void> { co_return; };
    env.storedEngine = [] {
        translation::Engine engine;
        engine.set_name("engine-a");
        return std::optional(engine);
    };
    // Counts the calls, which is how the test tells a reload from a list that merely stayed the
    // same.
    env.listNotes = [&]() -> QCoro::Task<QList<Note>> {
        ++listed;
        co_return QList<Note>{note(2, "second"), note(1, "first")};
    };
    // A reason puts the page in read-only mode, and the storage notice is built from this text and
    // a fixed ending.
    env.readOnlyReason = [] { return QStringLiteral("磁盘已满"); };
    // An empty result stands for a login the user refused.
    env.signIn = [this]() -> QCoro::Task<std::optional<device::DeviceResponse>> {
        out.asked << QStringLiteral("login");
        co_return std::nullopt;
    };
    env.openDialog = out.openDialog();
    env.navigate = [this](QString route, QVariantMap) { out.asked << QStringLiteral("route ") + route; };
    env.recordsFromFile = [] { return false; };
    env.checkForUpdate = [&]() -> QCoro::Task<void> {
        ++updateChecks;
        co_return;
    };
    env.renameNote = [](Note) -> QCoro::Task<void> { co_return; };
    env.deleteNote = [](Note) -> QCoro::Task<void> { co_return; };

    // The callbacks refer to locals declared above, which are therefore destroyed after the
    // controller.
    HomeController home(std::move(env));
    home.start();
    clock->runPending();
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(home.notes()->count(), 2);
    EXPECT_EQ(home.storageNotice(), QStringLiteral("磁盘已满：记录只能查看，无法保存"));

    // A change published on the page's bus reloads after the debounce of the page's clock.
    out.bus.fire(NoteCRUDEvent{});
    clock->runPending();
    // Moves the runtime's clock by the full delay first. The count stays at 1, so the debounce
    // cannot be running on that clock.
    clock->advance(HomeController::reloadDelayMs);
    EXPECT_EQ(listed, 1);
    out.clock.advance(HomeController::reloadDelayMs);
    EXPECT_EQ(listed, 2);
    EXPECT_EQ(updateChecks, 0);
    // The update check has its own, longer delay: it had not run when the reload came.
    out.clock.advance(HomeController::updateCheckDelayMs);
    EXPECT_EQ(updateChecks, 1);

    // Signed out: the start asks for a login and stops when it is refused.
    home.startTr(true);
    clock->runPending();
    // The source is recorded although the login is refused, so it is chosen whatever the login's
    // outcome; no route follows.
    EXPECT_EQ(sources, std::vector<bool>{true});
    EXPECT_EQ(out.asked, QStringList{"login"});

    // Signed in with a device record: straight to the session.
    out.global.storedAccountRead(out.global.localId(), QStringLiteral("user-1"), device::DeviceResponse());
    // The list of requests grows by the route alone: no second login and no dialog.
    home.startTr(false);
    clock->runPending();
    EXPECT_EQ(out.asked, (QStringList{"login", "route /transcribe"}));
    EXPECT_EQ(runtimeEvents, 0);
}

TEST_F(NotesControllersTest, ViewerReadsEditsAndDeletesThroughItsEnvironment) {
    Note stored = note(7, "meeting");
    Section a;
    a.section = 1;
    a.duration = 0;
    a.original = QStringLiteral("hello");
    Section b = a;
    b.section = 2;
    b.duration = 5;
    b.original = QStringLiteral("world");
    // The note stores its sections as encoded text, so the viewer has to decode them to list two.
    stored.transcribe = encodeTranscript({a, b});
    std::vector<Note> updates;
    std::vector<std::optional<qint64>> removed;
    QStringList recordingsRemoved;
    int left = 0;
    int published = 0;
    auto onBus = out.bus.on<NoteCRUDEvent>([&](const NoteCRUDEvent&) { ++published; });

    NoteViewEnvironment env;
    env.clock = &out.clock;
    env.bus = &out.bus;
    env.notices = &out.notices;
    // Knows only id 7, so the note opens only if the text "7" given to the viewer is turned into
    // that number.
    env.readNote = [&](qint64 id) -> QCoro::Task<std::optional<Note>> {
        if (id == 7) co_return stored;
        co_return std::nullopt;
    };
    env.updateNote = [&](Note n) -> QCoro::Task<void> {
        updates.push_back(n);
        co_return;
    };
    env.removeNote = [&](std::optional<qint64> id) -> QCoro::Task<void> {
        removed.push_back(id);
        co_return;
    };
    env.removeRecording = [&](QString audio) {
        recordingsRemoved << audio;
        return true;
    };
    env.documentBytes = [](Note) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    env.openDialog = out.openDialog();
    env.leave = [&] { ++left; };
    // This player reports itself as unavailable, which leads to the message that there is nothing
    // to play.
    env.makePlayer = [] { return std::make_unique<SilentPlayer>(); };

    NoteViewController viewer(std::move(env));
    viewer.setNoteId(QStringLiteral("7"));
    // Spawned because open() goes on to wait on out.clock, which the runtime's clock does not
    // move. The note counts as loaded before that wait is over.
    auto opening = spawn(viewer.open());
    clock->runPending();
    EXPECT_TRUE(viewer.loaded());
    EXPECT_EQ(viewer.title(), QStringLiteral("meeting"));
    EXPECT_EQ(viewer.sections()->count(), 2);
    // Playback is prepared on the viewer's clock: no recording, so nothing to play.
    EXPECT_FALSE(opening->done);
    // Covers both waits of the preparation in one step; runPending() then lets the opening task
    // finish.
    out.clock.advance(NoteViewController::prepareDelayMs + NoteViewController::noticeShownMs);
    clock->runPending();
    ASSERT_TRUE(opening->done);
    EXPECT_EQ(viewer.playbackMessage(), QStringLiteral("没有可播放的录音"));
    EXPECT_EQ(out.notices.texts().value(0), QStringLiteral("数据加载中，请稍候..."));

    // Index 1 is the second section, so "world" becomes "earth". The update carries the whole note
    // with its transcript encoded again.
    auto editing = spawn(viewer.storeSectionText(1, true, QStringLiteral("earth")));
    clock->runPending();
    ASSERT_TRUE(editing->done);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(decodeTranscript(*updates[0].transcribe).at(1).original, QStringLiteral("earth"));

    out.dialogAnswer = true; // "确认删除"
    viewer.confirmDelete();
    // One confirmation does all of it: the note and its recording are removed, the page is left
    // once and the change is published on the test's bus.
    clock->runPending();
    EXPECT_EQ(out.asked, QStringList{"dialog confirm"});
    EXPECT_EQ(removed, std::vector<std::optional<qint64>>{7});
    EXPECT_EQ(recordingsRemoved, QStringList{"7.pcm"});
    EXPECT_EQ(left, 1);
    // Counted since before the viewer was built, so the edit and the delete together published a
    // single event.
    EXPECT_EQ(published, 1);
    EXPECT_EQ(runtimeEvents, 0);
}
