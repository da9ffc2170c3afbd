// The two screen-capture sessions in virtual time over a fake capture channel: the polls and their
// budgets, the reminder that only counts, the recording, saving, the screen-text modes and copy mode.
#include "fake_recognition.h"
#include "test_support.h"

#include "app_global.h"
#include "audio_streaming_client.h"
#include "budget_poll.h"
#include "dialogs.h"
#include "event_channel.h"
#include "file_util.h"
#include "image_screen_transcribe_controller.h"
#include "method_channel.h"
#include "note_provider.h"
#include "quic_path.h"
#include "record_screen_transcribe_controller.h"
#include "section.h"
#include "settings.h"
#include "storage.h"
#include "ui_services.h"

#include <QFile>
#include <QFileInfo>

using namespace lingora;
using namespace lingora::test;

namespace {

// The platform side of "screen_capture": answers every start with startAnswer, every stop with
// true, isRecording with whatever the test says the platform is doing and lastError with its reason.
struct FakeCaptureChannel {
    bool running = false;
    bool startAnswer = true;
    QString lastError;
    QStringList calls;
    // The handler keeps a pointer to this object, so the object must stay in place for as long as
    // the channel may be called. As a member of the fixture it outlives the controller.
    void install() {
        MethodChannel::setHandler(ScreenCaptureService::methodChannel,
                                  [this](QString method, QVariant) -> QCoro::Task<QVariant> {
                                      // Calls are logged before they are answered, so refused
                                      // starts are counted too.
                                      calls << method;
                                      if (method == QStringLiteral("isRecording"))
                                          co_return QVariant(running);
                                      if (method == QStringLiteral("lastError"))
                                          co_return QVariant(lastError);
                                      // The prefix covers both "startRecording" and
                                      // "startScreenRecording", so one startAnswer serves the
                                      // audio and the screen-text session.
                                      if (method.startsWith(QStringLiteral("start")))
                                          co_return QVariant(startAnswer);
                                      co_return QVariant(true);
                                  });
    }
    int count(const char* method) const { return int(calls.count(QLatin1String(method))); }
};

struct NullKeepAwake final : KeepAwake {
    void acquire(const QString&) override {}
    void release() override {}
};

class ScreenSessionTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        UiServices::setKeepAwake(std::make_unique<NullKeepAwake>());
        Settings::storage().setEndpoint("127.0.0.1:36249");
        Settings::storage().setMode("tcp");
        auto log = std::make_unique<EventLog>();
        events = log.get();
        Runtime::setAnalytics(std::move(log));
        settings = Settings::global();
        platform.install();
    }
    void TearDown() override {
        // Closing is a coroutine that still uses the fakes, so it is run to its end before the
        // controller is destroyed and before the base class takes the runtime down.
        if (controller) run(controller->onClose());
        controller.reset();
        Dialogs::instance().closeAll();
        RuntimeTest::TearDown();
    }

    // The functions capture the fixture and read its fields when called. A test can therefore
    // change clipboard, subtitleOpen or settings in the middle of a session, and the next call
    // sees the new value.
    ScreenSessionEnvironment env() {
        ScreenSessionEnvironment e;
        e.makeClient = [this] {
            return std::make_shared<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
        };
        e.heartbeat = [this](bool) -> QCoro::Task<int> {
            ++heartbeats;
            co_return 0;
        };
        e.translate = [](QString t, QString, QString, int) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("T(%1)").arg(t);
        };
        e.recognizeImage = [this](QByteArray image, QString desc) -> QCoro::Task<QString> {
            // The mode is noted as soon as the frame is handed over, but the text comes 500 ms
            // later. That gap lets a test change the mode while a frame is still being read. After
            // the wait only the parameters are used.
            descs << desc;
            co_await DelayAwaiter{500};
            co_return QStringLiteral("%1:%2").arg(QString::fromLatin1(image), desc);
        };
        e.subtitleOpen = [this] { return subtitleOpen; };
        e.openSubtitles = [this] { ++subtitleOpens; };
        e.clipboardText = [this] { return clipboard; };
        e.leave = [this] { ++left; };
        e.settings = [this]() -> const AppGlobal& { return settings; };
        return e;
    }

    // Opens either kind of session in the order it needs: onInit run to its end, then onReady. The
    // returned pointer has the concrete type but owns nothing, and is valid only until controller
    // is reset.
    template <typename C> C* open() {
        auto c = std::make_unique<C>(env());
        C* raw = c.get();
        controller = std::move(c);
        auto init = run(controller->onInit());
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a pointer.
        EXPECT_TRUE(init->done && !init->error) << init->errorText().toStdString();
        controller->onReady();
        clock->runPending();
        return raw;
    }
    // Presses the capture button with the platform starting at once; one poll tick later the
    // session runs.
    void startCapturing() {
        // Set before the press, so that the first check, one second later, already finds a running
        // capture.
        platform.running = true;
        controller->onMicPressed();
        clock->advance(1000);
        clock->runPending();
        // In a helper ASSERT leaves only the helper; the calling test runs on, though it is marked
        // as failed.
        ASSERT_TRUE(controller->capturing());
    }
    QStringList originals() const {
        QStringList out;
        for (const auto& s : controller->sections())
            out << s.original.value_or(QString());
        return out;
    }
    // Reads the note back from the store, so the tests compare what was written and not what the
    // controller holds in memory.
    Note stored() {
        auto note = run(NoteProvider::instance().getNote(controller->note().id));
        EXPECT_TRUE(note->value && *note->value);
        return note->value->value_or(Note{});
    }
    int dialogsOf(const QString& kind) { return int(Dialogs::instance().openKinds().count(kind)); }

    FakeCaptureChannel platform;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::unique_ptr<ScreenSessionController> controller;
    EventLog* events = nullptr;
    // The sessions' settings (a copy of the process-wide ones when the test starts).
    AppGlobal settings;
    QStringList descs;
    QString clipboard;
    bool subtitleOpen = false;
    int subtitleOpens = 0, heartbeats = 0, left = 0;
};

} // namespace

using BudgetPollTest = RuntimeTest;

// The last tick of the budget asks nothing and only reports that the budget is used up. A budget
// of 20 thus gives at most 19 checks, and a budget of 1 gives none. An answer that satisfies the
// poll ends it without that report, as with 3 checks out of 20.
TEST_F(BudgetPollTest, AsksOnEveryTickButTheLastAndStopsOnTheAnswer) {
    struct Case {
        int budget;
        int trueAt; // the check that answers true (0: never)
        int checks;
        bool exhausted;
    };
    for (const Case c :
         {Case{20, 0, 19, true}, Case{20, 3, 3, false}, Case{10, 0, 9, true}, Case{1, 0, 0, true}}) {
        BudgetPoll poll;
        int asked = 0;
        bool exhausted = false;
        // The counter is raised before it is compared, so it starts at 1 and a trueAt of 0 never
        // matches.
        poll.start(
            1000, c.budget, [&]() -> QCoro::Task<bool> { co_return ++asked == c.trueAt; },
            [](bool answer) { return answer; }, [&] { exhausted = true; });
        // Well beyond the longest budget of 20 one-second ticks, so a poll that went on after its
        // end would show up in the count.
        clock->advance(60'000);
        EXPECT_EQ(asked, c.checks) << c.budget << "/" << c.trueAt;
        EXPECT_EQ(exhausted, c.exhausted) << c.budget << "/" << c.trueAt;
        EXPECT_FALSE(poll.isActive());
    }
}

TEST_F(ScreenSessionTest, TheStartPollChecksNineteenTimesAndStartsTheSessionAtTheFirstRunningAnswer) {
    open<RecordScreenTranscribeController>();
    controller->onMicPressed(); // the platform never reports a running capture
    clock->advance(30'000);
    EXPECT_EQ(platform.count("startRecording"), 1);
    EXPECT_EQ(platform.count("isRecording"), 19);
    EXPECT_FALSE(controller->capturePoll().isActive());
    EXPECT_FALSE(controller->capturing());
    EXPECT_TRUE(controller->sections().isEmpty());
    EXPECT_EQ(controller->recordDuration(), 0);

    platform.calls.clear();
    controller->onMicPressed();
    // The ticks at 1 s and 2 s fall into this span, which makes two checks. The next second brings
    // the tick at 3 s, whose answer is the first "running".
    clock->advance(2500);
    EXPECT_EQ(platform.count("isRecording"), 2);
    platform.running = true; // the user granted the capture
    clock->advance(1000);
    EXPECT_TRUE(controller->capturing());
    EXPECT_EQ(controller->sections().size(), 1);
    EXPECT_FALSE(controller->capturePoll().isActive());
    clock->advance(10'000);
    // The count stays at 3 because the poll ended with its answer. The duration is 10: it counts
    // from the start of the session at the third tick, not from the press.
    EXPECT_EQ(platform.count("isRecording"), 3);
    EXPECT_EQ(controller->recordDuration(), 10);
    EXPECT_EQ(events->names().count("click_mic"), 2);
}

// There are two ways to fail. A refused start is explained at once and no poll begins, so
// isRecording is never asked. An accepted start that never runs is explained only when the poll's
// budget is used up. In both cases the platform's reason is shown, or a general text when that
// reason is empty or blank.
TEST_F(ScreenSessionTest, ACaptureThatDoesNotStartIsExplainedAndTheButtonWorksAgain) {
    struct Case {
        bool image;       // the screen-text variant ("startScreenRecording") or the audio one
        bool startAnswer; // false: refused at once; true: accepted but never running
        const char* reason;
        const char* shown;
    };
    const char* wayland = "Wayland 会话不允许录制屏幕";
    for (const Case c :
         {Case{false, false, "没有可用的声音服务", "没有可用的声音服务"}, Case{true, false, wayland, wayland},
          Case{true, false, "  ", nullptr}, Case{false, true, "声音来源已结束", "声音来源已结束"},
          Case{true, true, "", nullptr}}) {
        SCOPED_TRACE(testing::Message() << c.image << "/" << c.startAnswer << "/" << c.reason);
        auto toasts = [this] {
            QStringList out;
            // Only entries with a negative duration are taken as toasts here. The list is read
            // afresh on each call, so later notices are included.
            for (const auto& e : notices->entries)
                if (e.durationMs < 0) out << e.text;
            return out;
        };
        if (c.image)
            open<ImageScreenTranscribeController>();
        else
            open<RecordScreenTranscribeController>();
        // Cleared after opening, so that notices and calls made while the screen opened do not
        // count.
        notices->entries.clear();
        platform.calls.clear();
        platform.running = false;
        platform.startAnswer = c.startAnswer;
        platform.lastError = QString::fromUtf8(c.reason);
        controller->onMicPressed();
        if (c.startAnswer) {
            // By now all 19 checks have failed. The explanation is due on the 20th tick, one
            // second further on.
            clock->advance(19'000);
            clock->runPending();
            EXPECT_TRUE(toasts().isEmpty()); // nothing said while the capture may still come
        }
        // After a refusal the wait is 30 s instead, which would reveal a second message or a poll
        // that started all the same.
        clock->advance(c.startAnswer ? 1000 : 30'000);
        clock->runPending();
        const QString shown =
            c.shown ? QString::fromUtf8(c.shown) : ScreenSessionController::captureNotStartedText;
        EXPECT_EQ(toasts(), QStringList{shown});
        EXPECT_EQ(platform.count(c.image ? "startScreenRecording" : "startRecording"), 1);
        EXPECT_EQ(platform.count("isRecording"), c.startAnswer ? 19 : 0);
        EXPECT_FALSE(controller->capturePoll().isActive());
        EXPECT_FALSE(controller->capturing());
        EXPECT_TRUE(controller->sections().isEmpty());

        // The screen stays usable: once the platform allows it, the button starts the session.
        platform.startAnswer = true;
        startCapturing();
        EXPECT_EQ(controller->sections().size(), 1);
        EXPECT_EQ(toasts().size(), 1);
        // Each case opens a session of its own, so the old one is closed and destroyed here;
        // TearDown looks after one controller at most.
        run(controller->onClose());
        controller.reset();
    }
}

TEST_F(ScreenSessionTest, TheStopPollEndsAtTheFirstStoppedAnswerOrAfterItsBudget) {
    open<RecordScreenTranscribeController>();
    startCapturing();
    platform.calls.clear();
    // A press while capturing asks the platform to stop. Here it goes on running, so after 19
    // checks the poll gives up and the session still counts as capturing, which matches the
    // platform.
    controller->onMicPressed(); // the platform keeps capturing
    clock->advance(30'000);
    EXPECT_EQ(platform.count("stopRecording"), 1);
    EXPECT_EQ(platform.count("isRecording"), 19);
    EXPECT_TRUE(controller->capturing());

    platform.calls.clear();
    controller->onMicPressed();
    // The platform stops after the press but before the first check, so a single check ends the
    // session.
    platform.running = false;
    clock->advance(1000);
    EXPECT_FALSE(controller->capturing());
    clock->advance(10'000);
    EXPECT_EQ(platform.count("isRecording"), 1);
    const int seconds = controller->recordDuration();
    clock->advance(5000);
    EXPECT_EQ(controller->recordDuration(), seconds); // time counts only while capturing
}

TEST_F(ScreenSessionTest, TheSubtitlePollOpensAWindowUntilOneIsFoundWithinTenTicks) {
    open<RecordScreenTranscribeController>();
    startCapturing();
    EXPECT_EQ(subtitleOpens, 1);
    // The first window was asked for at the start, and each check that finds none asks again: 1 +
    // 2 = 3. The third check, within the next three seconds, finds the window and ends the poll.
    clock->advance(6000); // two checks find no window
    EXPECT_EQ(subtitleOpens, 3);
    subtitleOpen = true;
    clock->advance(3000);
    EXPECT_FALSE(controller->subtitlePoll().isActive());
    EXPECT_EQ(subtitleOpens, 3);

    // A window that never shows: at most nine more tries, then the poll gives up.
    subtitleOpen = false;
    // The running session has to be stopped first, because a press while capturing means stop. The
    // press after that starts a new session with a fresh poll.
    platform.running = false;
    controller->onMicPressed();
    clock->advance(2000);
    platform.running = true;
    controller->onMicPressed();
    // Cleared after the press, so only later tries count. The budget is ten ticks and the last one
    // does not check, which leaves nine.
    subtitleOpens = 0;
    clock->advance(60'000);
    EXPECT_EQ(subtitleOpens, 9);
    EXPECT_FALSE(controller->subtitlePoll().isActive());
}

TEST_F(ScreenSessionTest, TheHourReminderOnlyRecordsItsEventsAndTheCaptureGoesOn) {
    open<RecordScreenTranscribeController>();
    startCapturing();
    platform.calls.clear();
    // One second short of 3600 s since the session began, so the reminder must not show yet.
    clock->advance(3599'000);
    EXPECT_EQ(dialogsOf("timedAction"), 0);
    clock->advance(1000); // an hour of capture
    clock->runPending();
    ASSERT_EQ(dialogsOf("timedAction"), 1);
    EXPECT_TRUE(events->names().contains("transcribe3600_dialog"));
    // A countdown of 30 s and one second more. Its end is recorded as an event, but unlike in the
    // microphone session it does not pause anything.
    clock->advance(31'000); // the countdown ran out
    EXPECT_TRUE(events->names().contains("transcribe3600_timerOver"));
    EXPECT_TRUE(controller->capturing());
    // Even the answer that records "transcribe3600_pause" leaves the capture alone: no stop is
    // sent, and the duration goes on rising by one a second.
    Dialogs::instance().finish(Dialogs::instance().newest("timedAction"), QStringLiteral("right"));
    clock->runPending();
    EXPECT_TRUE(events->names().contains("transcribe3600_pause"));
    EXPECT_TRUE(controller->capturing());
    EXPECT_EQ(platform.count("stopRecording"), 0);
    const int seconds = controller->recordDuration();
    clock->advance(5000);
    EXPECT_EQ(controller->recordDuration(), seconds + 5);
    EXPECT_GT(heartbeats, 0);
}

TEST_F(ScreenSessionTest, ChunksAreStreamedAndRecordedExceptEmptyOnesAndNothingIsSavedUntilTheUserSaves) {
    auto* c = open<RecordScreenTranscribeController>();
    transport->respond(-1);
    clock->runPending();
    ASSERT_TRUE(c->audioClient()->connected());
    // Moves the untitled counter on by two after the screen was opened. The saved note must then
    // be number 3; a number taken on opening would have been 1.
    Settings::storage().increment();
    Settings::storage().increment();
    startCapturing();
    const QString path = *FileUtil::recordingPath(c->audioFileName());

    const auto writesBefore = transport->current()->writes.size();
    // An empty chunk is neither written to the file nor sent down the line.
    EventChannel::send(ScreenCaptureService::eventChannel, QByteArray());
    clock->runPending();
    EXPECT_EQ(c->bytesRecorded(), 0);
    EXPECT_EQ(transport->current()->writes.size(), writesBefore);
    // Chunks may arrive as a list of byte values or as a byte array. The list adds 4 bytes and the
    // array 3200, which gives the 3204 expected from the counter and later from the file.
    EventChannel::send(ScreenCaptureService::eventChannel, QVariantList{1, 2, 3, 4});
    EventChannel::send(ScreenCaptureService::eventChannel, QByteArray(3200, '\x05'));
    clock->runPending();
    clock->runPending();
    EXPECT_EQ(c->bytesRecorded(), 3204);
    EXPECT_GT(transport->current()->writes.size(), writesBefore);

    voxilo::TextResponse r;
    r.set_transcript("hello there");
    // A final result closes its section and opens an empty one behind it, hence two originals. The
    // empty one is left out when the note is saved.
    r.set_end(1);
    transport->respondWith(r);
    clock->runPending();
    clock->runPending();
    EXPECT_EQ(originals(), (QStringList{"hello there", ""}));

    // This passes the 300 s at which the microphone session would save by itself.
    clock->advance(301'000); // no auto-save in this session
    auto list = run(NoteProvider::instance().getList());
    EXPECT_TRUE(list->value && list->value->isEmpty());

    platform.calls.clear();
    // Saving first has to stop the capture, and that goes through the stop poll: the check after
    // one second sees the platform stopped. The screen is left after the note is stored.
    c->saveFromButton();
    platform.running = false;
    clock->advance(1000);
    clock->runPending();
    EXPECT_EQ(platform.count("stopRecording"), 1);
    clock->advance(1000);
    EXPECT_EQ(left, 1);
    const Note note = stored();
    EXPECT_EQ(note.title, QStringLiteral("未命名 3")); // a fresh counter value, taken at saving
    EXPECT_EQ(note.audio, c->audioFileName());
    EXPECT_EQ(decodeTranscript(*note.transcribe).size(), 1);
    EXPECT_EQ(QFileInfo(path).size(), 3204);
    EXPECT_TRUE(events->names().contains("click_mic_save"));
}

TEST_F(ScreenSessionTest, LeavingWithoutSavingRemovesTheRecording) {
    auto* c = open<RecordScreenTranscribeController>();
    startCapturing();
    EventChannel::send(ScreenCaptureService::eventChannel, QByteArray(320, '\x01'));
    clock->runPending();
    const QString path = *FileUtil::recordingPath(c->audioFileName());
    ASSERT_TRUE(QFile::exists(path));
    // The controller is not reset here, so TearDown closes it again; onClose has to stand a second
    // call.
    run(controller->onClose());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(platform.count("stopRecording"), 1); // the platform's capture does not outlive the screen
}

TEST_F(ScreenSessionTest, ScreenFramesGoToOcrWithTheModeOfTheirMomentAndBecomeTranslatedText) {
    auto* c = open<ImageScreenTranscribeController>();
    EXPECT_EQ(c->mode(), QStringLiteral("漫画模式"));
    EventChannel::send(ScreenCaptureService::eventChannel, QByteArray("early"));
    clock->runPending();
    EXPECT_TRUE(descs.isEmpty()); // no session yet: the frame has nowhere to go
    startCapturing();
    EXPECT_EQ(platform.count("startScreenRecording"), 1);
    EXPECT_EQ(platform.count("startRecording"), 0);

    EventChannel::send(ScreenCaptureService::eventChannel, QByteArray("A"));
    clock->runPending();
    // Each frame keeps the mode that was set when it arrived: A was handed over under the first
    // mode, B under the second, although A is still being read when the mode changes.
    c->setMode(QStringLiteral("电影模式")); // while frame A is still being read
    EventChannel::send(ScreenCaptureService::eventChannel, QByteArray("B"));
    clock->runPending();
    EXPECT_EQ(descs, (QStringList{"漫画模式", "电影模式"}));
    clock->advance(5000);
    // Both frames were read, yet only one section is left, and it holds the text of the later
    // frame.
    EXPECT_EQ(originals(), QStringList{"B:电影模式"});
    EXPECT_EQ(c->sections().last().translation, QStringLiteral("T(B:电影模式)"));

    // An unknown mode is ignored and the current one stays.
    c->setMode(QStringLiteral("no such mode"));
    EXPECT_EQ(c->mode(), QStringLiteral("电影模式"));
}

TEST_F(ScreenSessionTest, CopyModeTakesEachNewClipboardTextOnceAndSavesWithoutAudio) {
    auto* c = open<ImageScreenTranscribeController>();
    c->setMode(QStringLiteral("复制模式"));
    // In copy mode the session runs as soon as the button is pressed. There is no platform capture
    // to wait for and so no start poll.
    c->onMicPressed();
    EXPECT_TRUE(c->capturing());
    EXPECT_EQ(subtitleOpens, 1);
    EXPECT_TRUE(platform.calls.isEmpty()); // copy mode needs no platform capture
    // A text is compared only with the last one taken. The second "first" is skipped, "null" and
    // the blank text are ignored, "second" is taken, and the final "first" is taken again because
    // the last one was "second". That makes three sections.
    for (const char* copied : {"first", "first", "null", "  ", "second", "first"}) {
        clipboard = QString::fromUtf8(copied);
        clock->advance(1000);
        clock->runPending();
    }
    // The clipboard no longer changes, so five more seconds of polling must add nothing.
    clock->advance(5000);
    EXPECT_EQ(originals(), (QStringList{"first", "second", "first"}));
    EXPECT_EQ(c->lastClipboardText(), QStringLiteral("first"));
    EXPECT_EQ(c->sections().at(1).translation, QStringLiteral("T(second)"));

    c->saveFromButton();
    clock->advance(1500);
    // With no capture running, saving has nothing to stop and the platform is still never called.
    EXPECT_TRUE(platform.calls.isEmpty());
    EXPECT_EQ(left, 1);
    const Note note = stored();
    EXPECT_EQ(note.audio, QString());
    EXPECT_EQ(decodeTranscript(*note.transcribe).size(), 3);
}
