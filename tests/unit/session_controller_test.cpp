// A whole transcription session in virtual time: scripted recorder, scripted recognition line,
// the real note store and recording file.
#include "fake_recognition.h"
#include "fake_recorder.h"
#include "test_support.h"

#include "app_global.h"
#include "audio_frames.h"
#include "audio_streaming_client.h"
#include "database_manager.h"
#include "dialogs.h"
#include "file_util.h"
#include "note_provider.h"
#include "paths.h"
#include "private_mounts.h"
#include "section.h"
#include "settings.h"
#include "storage.h"
#include "transcribe_controller.h"
#include "ui_services.h"
#include "waveform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace lingora;
using namespace lingora::test;

// Mounts of this process's own, taken before any thread starts.
static const bool privateMounts = enterPrivateMountNamespace();

namespace {

// Makes 16 samples of 2 bytes for each millisecond, so 100 ms is 3200 bytes and one second is
// 32,000. The seed shifts the pattern, so that a comparison of recordings shows which pieces were
// kept and in which order.
QByteArray tone(int ms, int seed = 0) {
    QByteArray pcm(ms * 32, Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < ms * 16; ++i)
        s[i] = qint16((i * 37 + seed * 101) % 2000 - 1000);
    return pcm;
}

// Builds one answer of the line. An end of 0 is a partial result, 1 a final one and -1 only
// announces the stream; a code of 401 reports a sign-off.
voxilo::TextResponse text(const char* transcript, int end, int code = 0) {
    voxilo::TextResponse r;
    r.set_transcript(transcript);
    r.set_end(end);
    r.set_code(code);
    return r;
}

// Holds the difference between acquires and releases, so a forgotten or doubled release shows up
// as a number other than the expected one.
struct CountingKeepAwake final : KeepAwake {
    void acquire(const QString&) override { ++holds; }
    void release() override { --holds; }
    int holds = 0;
};

class SessionTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        auto awakeService = std::make_unique<CountingKeepAwake>();
        awake = awakeService.get();
        UiServices::setKeepAwake(std::move(awakeService));
        Settings::storage().setEndpoint("127.0.0.1:36249");
        Settings::storage().setMode("tcp");
        auto log = std::make_unique<EventLog>();
        events = log.get();
        Runtime::setAnalytics(std::move(log));
        settings = Settings::global();
    }
    void TearDown() override {
        if (controller) run(controller->onClose());
        controller.reset();
        Dialogs::instance().closeAll();
        RuntimeTest::TearDown();
    }

    TranscribeEnvironment env() {
        TranscribeEnvironment e;
        e.makeClient = [this] {
            return std::make_shared<AudioStreamingClient>(transport, std::make_shared<NoQuicPath>());
        };
        e.makeRecorder = [this] {
            auto r = std::make_unique<FakeRecorder>();
            // The controller owns the recorder, so this pointer is valid only while that
            // controller lives. Each new controller replaces it.
            recorder = r.get();
            return r;
        };
        e.heartbeat = [this](bool translate) -> QCoro::Task<int> {
            ++heartbeats;
            heartbeatTranslate << translate;
            // Read at every call, so a test can switch the answer to 401 between sessions. The
            // translate flag is kept for each call as well.
            co_return heartbeatCode;
        };
        e.translate = [this](QString t, QString, QString, int) -> QCoro::Task<std::optional<QString>> {
            translated << t;
            co_return QStringLiteral("T(%1)").arg(t);
        };
        e.leave = [this] { ++left; };
        e.settings = [this]() -> const AppGlobal& { return settings; };
        return e;
    }

    // Opens the screen, lets recording start and the line answer its first response.
    void start(std::optional<QString> id = std::nullopt) {
        controller = std::make_unique<TranscribeController>(id, env());
        auto init = run(controller->onInit());
        ASSERT_TRUE(init->done && !init->error) << init->errorText().toStdString();
        controller->onReady();
        clock->advance(TranscribeController::readyDelayMs);
        clock->runPending();
        ASSERT_EQ(recorder->state(), RecorderState::record);
        transport->respond(-1);
        clock->runPending();
        ASSERT_TRUE(controller->audioClient()->connected());
    }
    void respond(const voxilo::TextResponse& r) {
        transport->respondWith(r);
        clock->runPending();
        clock->runPending();
    }
    void feed(const QByteArray& pcm) {
        recorder->feed(pcm);
        clock->runPending();
    }
    // Stopping the session is what saves it. The note is then read back from the store by its id,
    // so the tests see what was written, not the controller's own copy.
    Note saveAndReload() {
        auto stop = run(controller->stopRecording());
        EXPECT_TRUE(stop->done && !stop->error) << stop->errorText().toStdString();
        auto note = run(NoteProvider::instance().getNote(controller->note().id));
        EXPECT_TRUE(note->value && *note->value);
        return note->value->value_or(Note{});
    }
    QByteArray recording() {
        QFile f(*FileUtil::recordingPath(controller->audioFileName()));
        // A file that is missing or cannot be opened gives the same empty result as an empty
        // recording.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int dialogsOf(const QString& kind) { return int(Dialogs::instance().openKinds().count(kind)); }

    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::unique_ptr<TranscribeController> controller;
    FakeRecorder* recorder = nullptr;
    EventLog* events = nullptr;
    CountingKeepAwake* awake = nullptr;
    // The session's settings (a copy of the process-wide ones when the test starts).
    AppGlobal settings;
    int heartbeats = 0, heartbeatCode = 0, left = 0;
    QList<bool> heartbeatTranslate;
    QStringList translated;
};

} // namespace

TEST_F(SessionTest, ANewSessionTurnsResponsesIntoSectionsAndSavesThem) {
    start();
    EXPECT_TRUE(controller->sessionId().contains(QRegularExpression("^null-\\d{13}-\\d{4}$")))
        << controller->sessionId().toStdString();
    EXPECT_EQ(controller->untitledIndex(), 1);

    // One second of audio, 32,000 bytes, fed as ten chunks of 3200 bytes, 100 ms each.
    const QByteArray audio = tone(1000);
    for (int i = 0; i < 10; ++i)
        feed(audio.mid(i * 3200, 3200));
    // Each partial result carries the whole text so far and replaces what the open section held.
    // Two partials therefore still leave one section.
    respond(text("hello", 0));
    respond(text("hello world.", 0));
    ASSERT_EQ(controller->sections().size(), 1);
    EXPECT_EQ(controller->sections()[0].original, "hello world.");
    // The final result closes section 1 and opens section 2 for whatever follows.
    respond(text("hello world.", 1));
    ASSERT_EQ(controller->sections().size(), 2);
    EXPECT_EQ(controller->sections()[1].section, 2);
    EXPECT_EQ(controller->sections()[1].audio_start, 1);
    EXPECT_EQ(controller->sections()[0].audio_start, std::nullopt);
    clock->advance(50);
    EXPECT_EQ(controller->sections()[0].translation, "T(hello world.)");

    // A response that only announces the stream never becomes text.
    respond(text("ignored", -1));
    EXPECT_EQ(controller->sections()[1].original.value_or(""), "");

    clock->advance(3000); // three recorded seconds
    const Note note = saveAndReload();
    EXPECT_EQ(note.title, "未命名 1");
    // Duration counts the seconds the recorder was running by the clock, not the audio delivered:
    // three seconds passed, although only one second of audio was fed.
    EXPECT_EQ(note.duration, 3);
    const auto sections = decodeTranscript(note.transcribe.value_or("[]"));
    ASSERT_EQ(sections.size(), 1); // the empty open section is dropped
    EXPECT_EQ(sections[0].original, "hello world.");
    EXPECT_EQ(recording(), audio);
    EXPECT_EQ(recorder->state(), RecorderState::stop);
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(notices->texts().contains("已保存"));
}

TEST_F(SessionTest, ContinuingANoteRestoresItAndAppendsToItsRecording) {
    QList<Section> old(2);
    old[0].section = 1, old[0].duration = 0, old[0].original = "one", old[0].translation = "uno";
    old[1].section = 2, old[1].duration = 20, old[1].audio_start = 1, old[1].original = "two";
    Note stored;
    stored.title = "Kept title";
    stored.duration = 42;
    stored.audio = "audio_1.pcm";
    stored.create_at = "2026-01-01 10:00:00.000";
    stored.transcribe = encodeTranscript(old);
    auto saved = run(NoteProvider::instance().insertOrUpdate(stored));
    ASSERT_TRUE(saved->value);
    {
        QDir().mkpath(FileUtil::recordingsDir());
        QFile f(*FileUtil::recordingPath("audio_1.pcm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tone(500, 7));
    }

    start(QString::number(*saved->value->id));
    // The two stored sections come back, and an empty open one is added for the new text.
    ASSERT_EQ(controller->sections().size(), 3);
    EXPECT_EQ(controller->sections()[2].section, 1); // the counter starts at 1 in every session
    EXPECT_EQ(controller->sections()[2].duration, 42);
    EXPECT_EQ(controller->recordDuration(), 42);
    feed(tone(100, 3));
    respond(text("three", 0));
    clock->advance(2000);

    const Note note = saveAndReload();
    EXPECT_EQ(note.id, saved->value->id);
    EXPECT_EQ(note.title, "Kept title");
    // The 42 stored seconds plus the two recorded now. The time goes on from the stored value
    // instead of starting again at 0.
    EXPECT_EQ(note.duration, 44);
    EXPECT_EQ(note.create_at, "2026-01-01 10:00:00.000");
    const auto sections = decodeTranscript(*note.transcribe);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].translation, "uno");
    EXPECT_EQ(sections[2].original, "three");
    // The new 3200 bytes follow the old 16,000. The different seeds would reveal a file that was
    // overwritten or joined the wrong way round.
    EXPECT_EQ(recording(), tone(500, 7) + tone(100, 3));
    auto list = run(NoteProvider::instance().getList());
    EXPECT_EQ(list->value->size(), 1); // the same row, not a second note
}

// Leaving without saving discards exactly what no stored note accounts for: the whole file of a
// note never stored, else the audio after the last save.
TEST_F(SessionTest, LeavingWithoutSavingDiscardsTheAudioSinceTheLastSave) {
    start();
    feed(tone(300, 1));
    const QString neverSaved = *FileUtil::recordingPath(controller->audioFileName());
    ASSERT_TRUE(QFile::exists(neverSaved));
    Dialogs::instance().closeAll();
    // Spawned rather than run, because the exit waits for the user to answer the confirm dialog,
    // which is finished below.
    auto exit = spawn(controller->requestExit());
    clock->runPending();
    Dialogs::instance().finish(Dialogs::instance().newest("confirm"), true);
    clock->runPending();
    ASSERT_TRUE(exit->done && exit->value && *exit->value);
    run(controller->onClose());
    EXPECT_FALSE(QFile::exists(neverSaved)) << "an orphan recording stays";
    controller.reset();

    // An auto-saved new note keeps what its save accounted for.
    clock->advance(5); // another file name
    start();
    feed(tone(200, 2));
    // This save gives the note its id and accounts for the first 200 ms, 6400 bytes. The 400 ms
    // fed afterwards belong to no stored note and are cut off on closing.
    auto saved = run(controller->autoSave());
    ASSERT_TRUE(saved->done && !saved->error);
    ASSERT_TRUE(controller->note().id);
    feed(tone(400, 3));
    run(controller->onClose());
    EXPECT_EQ(recording(), tone(200, 2));
    // Copied now, because the note goes away with the controller that is destroyed on the next
    // step.
    const qint64 id = *controller->note().id;
    controller.reset();

    // A continued note: the earlier audio and the audio of its save stay, the rest goes.
    start(QString::number(id));
    feed(tone(100, 4));
    // The five-minute save now accounts for the old 200 ms and the 100 ms of this session. Only
    // the 700 ms fed after it are removed, so the file ends at 9600 bytes.
    clock->advance(300'000);
    clock->runPending(); // the five-minute save
    ASSERT_TRUE(notices->texts().contains("数据已自动保存"));
    feed(tone(700, 5));
    run(controller->onClose());
    EXPECT_EQ(recording(), tone(200, 2) + tone(100, 4));
    auto list = run(NoteProvider::instance().getList());
    EXPECT_EQ(list->value->size(), 1);
}

// A stored transcript this version cannot read survives a continuation: it travels on as the
// original of the first section instead of being saved over.
TEST_F(SessionTest, ContinuingANoteWithAnUnreadableTranscriptKeepsItsText) {
    // The text is cut off inside a string, with the closing quote and brackets missing, so it
    // cannot be parsed as JSON.
    const QString unreadable = R"([{"section":1,"original":"the first meeting notes, cut off)";
    Note stored;
    stored.title = "Damaged";
    stored.duration = 30;
    stored.audio = "audio_2.pcm";
    stored.create_at = "2026-01-01 10:00:00.000";
    stored.transcribe = unreadable;
    auto saved = run(NoteProvider::instance().insertOrUpdate(stored));
    ASSERT_TRUE(saved->value);

    start(QString::number(*saved->value->id));
    ASSERT_EQ(controller->sections().size(), 2);
    EXPECT_EQ(controller->sections()[0].original, unreadable);
    respond(text("new words", 0));
    const Note note = saveAndReload();
    // After the save the transcript can be decoded again: the damaged text is now an ordinary
    // string inside a valid list, and the new words stand in a section of their own.
    const auto sections = decodeTranscript(note.transcribe.value_or("[]"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].original, unreadable);
    EXPECT_EQ(sections[1].original, "new words");
}

TEST_F(SessionTest, AFinalOnAnEmptySectionAdvancesOnlyTheCounter) {
    start();
    // The counter goes from 1 to 2, but the open section is empty and is used again, so none is
    // added. The next final has text: the counter goes to 3 and a new section takes that number.
    respond(text("", 1));
    EXPECT_EQ(controller->sections().size(), 1);
    EXPECT_EQ(controller->sectionCounter(), 2);
    respond(text("now text", 1));
    ASSERT_EQ(controller->sections().size(), 2);
    EXPECT_EQ(controller->sections()[1].section, 3);

    // A dropped stream opens a new section for what follows, reusing an empty one.
    AudioStreamStatusEvent lost;
    lost.state = ConnectionState::TransientFailure;
    lost.push();
    clock->runPending();
    EXPECT_EQ(controller->sections().size(), 2);
    EXPECT_EQ(controller->sectionCounter(), 4);
}

TEST_F(SessionTest, ANoteSavedRightAfterStartHasAnEmptyTranscript) {
    start();
    respond(text("   ", 0)); // blank text is not shown
    const Note note = saveAndReload();
    EXPECT_EQ(note.transcribe, "[]");
    EXPECT_EQ(note.duration, 0);
}

TEST_F(SessionTest, AutoSaveRunsAtEveryFiveRecordedMinutesOnly) {
    start();
    int saves = 0;
    QObject::connect(controller.get(), &TranscribeController::saved, [&] { ++saves; });
    // One second short of the five-minute mark. The next second saves once, and the one after that
    // must not save again.
    clock->advance(299'000);
    EXPECT_EQ(saves, 0);
    clock->advance(1000);
    clock->runPending();
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(notices->texts().contains("数据已自动保存"));
    clock->advance(1000);
    EXPECT_EQ(saves, 1);
    EXPECT_GE(heartbeats, 29);

    // Paused time does not count, and with auto-save off nothing is stored.
    recorder->pause();
    // Ten minutes on the clock while paused leave the duration at 301.
    clock->advance(600'000);
    EXPECT_EQ(controller->recordDuration(), 301);
    AppGlobal::Switches switches = settings.switches();
    switches.autoSave = false;
    // The controller reads these settings through a reference, so the switch takes effect in the
    // running session.
    settings.switchesChosen(switches);
    recorder->resume();
    // 301 + 299 = 600 recorded seconds, the second five-minute mark. The save count stays at 1
    // only because auto-save is off.
    clock->advance(299'000);
    EXPECT_EQ(controller->recordDuration(), 600);
    EXPECT_EQ(saves, 1);
}

TEST_F(SessionTest, TheHourReminderCountsRecordingTimeAndPausesAfterItsCountdown) {
    start();
    clock->advance(1800'000);
    controller->toggleMic(); // pause half-way: the paused hour does not count
    EXPECT_EQ(recorder->state(), RecorderState::pause);
    clock->advance(3600'000);
    EXPECT_EQ(dialogsOf("timedAction"), 0);
    recorder->resume(); // resumed by something other than the button keeps the count
    // 1800 s before the pause and 1799 s after it make 3599. The hour spent paused adds nothing,
    // and one more second brings up the reminder.
    clock->advance(1799'000);
    EXPECT_EQ(dialogsOf("timedAction"), 0);
    clock->advance(1000);
    clock->runPending();
    ASSERT_EQ(dialogsOf("timedAction"), 1);
    EXPECT_TRUE(events->names().contains("transcribe3600_dialog"));

    // The countdown takes 30 s, but the pause comes one tick after it reaches 0. A user who
    // answers in that last second is still in time.
    clock->advance(30'000); // the count reaches 0
    EXPECT_EQ(recorder->state(), RecorderState::record);
    clock->advance(1000); // one second later the session pauses; the dialog stays
    EXPECT_EQ(recorder->state(), RecorderState::pause);
    EXPECT_TRUE(events->names().contains("transcribe3600_timerOver"));
    EXPECT_EQ(dialogsOf("timedAction"), 1);

    // The "left" answer continues: it resumes the recorder and sets the reminder back to a full
    // hour.
    Dialogs::instance().finish(Dialogs::instance().newest("timedAction"), QStringLiteral("left"));
    clock->runPending();
    EXPECT_EQ(recorder->state(), RecorderState::record);
    EXPECT_EQ(controller->reminderCountdown(), 3600);
    EXPECT_TRUE(events->names().contains("transcribe3600_continue"));
    // Only toggleMic counts as a click. The pause after the countdown and the resumptions by the
    // recorder and the dialog record no such event.
    EXPECT_EQ(events->names().count("click_mic"), 1);
}

TEST_F(SessionTest, AfterAReconnectionTheLastThreeSecondsGoAheadOfTheNextChunk) {
    start();
    const QByteArray audio = tone(6000);
    // The first 50 of the 60 chunks, five seconds, are fed while the line is up. The remaining
    // second is fed while it is down.
    for (int i = 0; i < 50; ++i)
        feed(audio.mid(i * 3200, 3200));
    transport->fail();
    clock->runPending();
    ASSERT_FALSE(controller->audioClient()->connected());
    for (int i = 50; i < 60; ++i) // captured while the line is down: kept, not sent
        feed(audio.mid(i * 3200, 3200));
    clock->advance(1000); // the client reconnects
    transport->respond(-1);
    clock->runPending();
    ASSERT_TRUE(controller->audioClient()->connected());
    // Counted before the next chunk, because the audio to catch up must travel in the same single
    // write as that chunk, ahead of it.
    const std::size_t before = transport->current()->writes.size();
    feed(tone(100, 9));
    ASSERT_EQ(transport->current()->writes.size(), before + 1);
    const auto samples =
        decodeFrame(QByteArray::fromStdString(transport->current()->writes.back().audiocontent()));
    // Three seconds are 96,000 bytes and the new chunk is 3200, so 99,200 / 2 = 49,600 samples.
    // Only one of those three seconds was missed; the other two had been fed before the line
    // dropped and are sent again.
    EXPECT_EQ(samples.size(), std::size_t((96'000 + 3200) / 2));
    saveAndReload(); // closes the recording file
    const QByteArray file = recording();
    EXPECT_EQ(file.size(), audio.size() + 3200);
    // The file takes the chunks whatever the state of the line, once each and in order, and the
    // repeated three seconds do not show up in it.
    EXPECT_TRUE(file == audio + tone(100, 9)); // nothing captured is lost from the file
}

TEST_F(SessionTest, SignedOffPausesAndSaveAndExitStoresTheNote) {
    start();
    respond(text("some words", 0));
    // The line reports the sign-off in the response code. The session pauses and asks, and the
    // answer false chosen below stands for saving and leaving.
    respond(text("", 0, 401));
    EXPECT_EQ(recorder->state(), RecorderState::pause);
    EXPECT_TRUE(events->names().contains("transcribe_offline_401"));
    ASSERT_EQ(dialogsOf("confirm"), 1);
    Dialogs::instance().finish(Dialogs::instance().newest("confirm"), false);
    clock->advance(1500);
    EXPECT_TRUE(events->names().contains("transcribe_offline_exit"));
    EXPECT_EQ(left, 1);
    auto list = run(NoteProvider::instance().getList());
    ASSERT_EQ(list->value->size(), 1);

    // The heartbeat reports a sign-off the same way.
    controller.reset();
    // This time the sign-off comes from the heartbeat, which falls due within ten seconds. It
    // pauses the session in the same way but records a different event.
    heartbeatCode = 401;
    start();
    clock->advance(10'000);
    EXPECT_EQ(recorder->state(), RecorderState::pause);
    EXPECT_TRUE(events->names().contains("transcribe_offline"));
}

TEST_F(SessionTest, ASignOffDropsTheAudioKeptForCatchingUp) {
    start();
    // Two seconds of audio, less than the three that are kept for catching up. All of it would be
    // replayed if the sign-off did not clear it.
    const QByteArray before = tone(2000, 1);
    for (int i = 0; i < 10; ++i)
        feed(before.mid(i * 6400, 6400));
    respond(text("", 0, 401));
    ASSERT_EQ(recorder->state(), RecorderState::pause);
    // The line drops and comes back: what is replayed ahead of the next chunk must not reach back
    // to the audio of the signed-off session.
    transport->fail();
    clock->runPending();
    ASSERT_FALSE(controller->audioClient()->connected());
    const QByteArray whileDown = tone(100, 2);
    // Fed straight through the fake although the recorder is paused. This is the only audio that
    // may be replayed after the reconnection.
    feed(whileDown);
    clock->advance(1000);
    transport->respond(-1);
    clock->runPending();
    ASSERT_TRUE(controller->audioClient()->connected());
    const std::size_t sent = transport->current()->writes.size();
    feed(tone(100, 3));
    ASSERT_EQ(transport->current()->writes.size(), sent + 1);
    const auto samples =
        decodeFrame(QByteArray::fromStdString(transport->current()->writes.back().audiocontent()));
    // (3200 + 3200) / 2 = 3200 samples: the chunk fed while the line was down and the new one.
    // With the two earlier seconds still kept it would be 35,200.
    EXPECT_EQ(samples.size(), std::size_t((whileDown.size() + 3200) / 2));
}

TEST_F(SessionTest, WithTranslationOffTheTranscriptIsKeptUntranslated) {
    // Has to come before start(), so that the session opens with translation already off.
    settings.translateChosen(false); // the session's own settings; the process-wide ones say on
    start();
    EXPECT_FALSE(controller->translateEnabled());
    respond(text("hello there.", 0));
    respond(text("hello there.", 1));
    respond(text("second one", 0));
    clock->advance(3000); // past every flush the translator would make
    EXPECT_TRUE(translated.isEmpty()) << translated.join('|').toStdString();
    ASSERT_EQ(controller->sections().size(), 2);
    for (const auto& section : controller->sections())
        EXPECT_EQ(section.translation.value_or(""), "");
    // Long enough for at least one heartbeat. The check for an empty list below matters, because
    // without a call the next expectation would pass without proving anything.
    clock->advance(10'000);
    ASSERT_FALSE(heartbeatTranslate.isEmpty());
    EXPECT_FALSE(heartbeatTranslate.contains(true)) << "the heartbeat reports translation as on";

    const Note note = saveAndReload();
    const auto sections = decodeTranscript(note.transcribe.value_or("[]"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].original, "hello there.");
    EXPECT_EQ(sections[0].translation.value_or(""), "");
    EXPECT_EQ(sections[1].original, "second one");
}

TEST_F(SessionTest, ACaptureThatCannotStartSaysWhy) {
    // start() cannot be used here, since it requires the recorder to be running. The controller
    // creates its recorder on construction, so the error can be set before onInit.
    controller = std::make_unique<TranscribeController>(std::nullopt, env());
    recorder->startError = "没有可用的录音设备";
    QString reason;
    QObject::connect(controller.get(), &TranscribeController::captureFailed,
                     [&](const QString& r) { reason = r; });
    run(controller->onInit());
    controller->onReady();
    clock->advance(200);
    EXPECT_EQ(reason, "没有可用的录音设备");
    EXPECT_TRUE(notices->texts().contains("无法录音：没有可用的录音设备"));
    EXPECT_EQ(recorder->state(), RecorderState::stop);
    // Time must not count without a running recorder.
    clock->advance(20'000);
    EXPECT_EQ(controller->recordDuration(), 0);
}

TEST_F(SessionTest, EverySessionTakesTheNextUntitledNumber) {
    start();
    EXPECT_EQ(awake->holds, 1); // the display stays on while the session runs
    run(controller->onClose());
    EXPECT_EQ(awake->holds, 0);
    controller.reset();
    start();
    // A session uses up its number when it opens. The first was closed without saving, yet the
    // second is number 2.
    EXPECT_EQ(controller->untitledIndex(), 2);
    const Note note = saveAndReload();
    EXPECT_EQ(note.title, "未命名 2");
}

// Settings that can no longer be written (a read-only or replaced file) cost the note its untitled
// number, not the session: it records, keeps its text style and saves the transcript.
TEST_F(SessionTest, SettingsThatCannotBeWrittenDoNotStopTheSession) {
    // The preferences are read once while their file is still in place. After that a directory
    // takes its path, and a directory cannot be opened for writing as a file even by a privileged
    // user, whom a read-only flag might not hold back.
    Settings::storage().preferences().contains(QStringLiteral("loaded"));
    QFile::remove(paths::preferencesFile());
    ASSERT_TRUE(QDir().mkpath(paths::preferencesFile()));
    start();
    EXPECT_EQ(controller->textStyle()->targetFontColor(), QColor(0x44, 0x8A, 0xFF));
    respond(text("hello there", 1));
    const Note note = saveAndReload();
    ASSERT_FALSE(decodeTranscript(note.transcribe.value_or(QString())).isEmpty());
    EXPECT_EQ(decodeTranscript(*note.transcribe).at(0).original, "hello there");
    // Only the beginning of the title is checked, because the counter behind the number cannot be
    // stored here.
    EXPECT_TRUE(note.title.value_or(QString()).startsWith("未命名"))
        << note.title.value_or(QString()).toStdString();
}

// Values below 30 give 2 + v/30 * 5. From 30 to 70 the height rises from 5 to 27, so 50 gives 5 +
// 20/40 * 22 = 16. Above that the last 3 pixels are spread over 30 units, so 80 gives 27 + 10/30 *
// 3 = 28. The value 30 itself belongs to the middle range and gives 5.
TEST(WaveformTest, BarHeightsFollowTheThreeRangesAndOnlyTheNewestThatFitAreDrawn) {
    const double minH = 2, maxH = 30;
    struct Case {
        double v, height;
    };
    const Case cases[] = {
        {1, 2 + 1.0 / 30 * 5},
        {29.9, 2 + 29.9 / 30 * 5},
        {30, 5},
        {50, 5 + 20.0 / 40 * 22},
        {70, 27},
        {70.5, 27 + 0.5 / 30 * 3},
        {80, 28},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(waveformBarHeight(c.v, minH, maxH), c.height) << c.v;

    QList<double> values;
    for (int i = 0; i < 100; ++i)
        values << 1 + i * 0.5;
    // Room for 60 bars of 3 + 2 pixels: the newest 60 values.
    const auto heights = waveformBarHeights(values, {300, 3, minH, maxH});
    ASSERT_EQ(heights.size(), 60);
    EXPECT_DOUBLE_EQ(heights.first(), waveformBarHeight(values[40], minH, maxH));
    EXPECT_DOUBLE_EQ(heights.last(), waveformBarHeight(values[99], minH, maxH));
    EXPECT_TRUE(waveformBarHeights(values, {0, 3, minH, maxH}).isEmpty());
}

TEST_F(SessionTest, APartialResultRedrawsOnlyTheOpenSectionAndAtMostTwiceASecond) {
    start();
    for (int i = 0; i < 300; ++i) // a long transcript already on screen
        respond(text(qPrintable(QStringLiteral("sentence %1.").arg(i)), 1));
    // Lets the updates of the 300 sentences settle before the counters below are connected, so
    // that they count only what the partials cause.
    clock->advance(1000);
    auto* model = controller->sectionsModel();
    std::vector<int> rows;
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         // One signal may cover a range of rows, so the range is spread out. A
                         // redraw of more than the open row cannot hide behind a single signal.
                         for (int r = from.row(); r <= to.row(); ++r)
                             rows.push_back(r);
                     });
    int resets = 0, inserts = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    QString growing = "words";
    for (int i = 0; i < 10; ++i) { // ten partials within 100 ms each
        growing += " more";
        respond(text(qPrintable(growing), 0));
        clock->advance(100);
    }
    // Gives the last partial time to be shown, since it may have arrived between two redraws.
    clock->advance(500);
    const int open = model->count() - 1;
    EXPECT_EQ(resets + inserts, 0);
    ASSERT_FALSE(rows.empty());
    for (int r : rows)
        EXPECT_EQ(r, open);
    EXPECT_LE(std::count(rows.begin(), rows.end(), open), 4); // the first at once, then every 500 ms
    // The limit drops redraws, not text: the model ends with the whole of the last partial.
    EXPECT_EQ(model->data(model->index(open), TranscriptModel::OriginalRole).toString(), growing);
}

TEST_F(SessionTest, ThePickerReconnectsOnlyWhenTheSpokenLanguageChanged) {
    start();
    // Makes the change while the picker is open and then closes it with true, as a user would. The
    // three seconds afterwards leave time for a reconnection, so a stream count that has not
    // changed really means that none took place.
    const auto pick = [&](const std::function<void()>& change) {
        controller->showTranscribePicker();
        clock->runPending();
        ASSERT_EQ(dialogsOf("picker"), 1);
        change();
        Dialogs::instance().finish(Dialogs::instance().newest("picker"), true);
        clock->runPending();
        clock->advance(3000);
    };
    const auto opened = transport->opened.size();
    // The target language concerns only the translation, so the open stream can stay. The spoken
    // language changed below is what the stream was opened for, and it needs a new one.
    pick([] { Settings::storage().saveTranslateLang(Storage::builtInEnglish()); });
    EXPECT_EQ(transport->opened.size(), opened) << "a new target keeps the stream";
    EXPECT_EQ(controller->translateLangName(), QString::fromStdString(Storage::builtInEnglish().cnname()));
    pick([] {
        language::Language spanish;
        spanish.set_cnname("西班牙语");
        spanish.set_transcribecode("es-ES");
        Settings::storage().saveTranscribeLang(spanish);
    });
    EXPECT_GT(transport->opened.size(), opened) << "a new spoken language reconnects";
    EXPECT_TRUE(events->names().contains("click_mic_setting"));
}

TEST_F(SessionTest, ChoosingAnotherLineMovesTheRunningStreamToIt) {
    start();
    ASSERT_EQ(transport->opened.back(), "127.0.0.1:36249");
    // The new endpoint must be stored before the event is pushed, because the event itself is
    // given no endpoint here.
    Settings::storage().setEndpoint("127.0.0.2:36249"); // what the line selection page stores
    AudioLineChangeEvent{}.push();
    clock->runPending();
    clock->advance(999);
    EXPECT_EQ(transport->opened.back(), "127.0.0.1:36249") << "the session waits a second";
    // The old line is kept for one second after the event. With these two seconds the wait is over
    // and the stream to the new line has been opened.
    clock->advance(2000);
    EXPECT_EQ(transport->opened.back(), "127.0.0.2:36249");
    transport->respond(-1);
    clock->runPending();
    EXPECT_TRUE(controller->connected());
    EXPECT_EQ(controller->endpoint(), "127.0.0.2:36249");
}

TEST_F(SessionTest, AFullDiskEndsTheRecordingWithItsReasonAndTheTranscriptIsStillSaved) {
    if (!privateMounts) GTEST_SKIP() << "no private mounts on this machine";
    // The notes and the recordings share one small disk.
    const QString disk = paths::documentsDir();
    // Mounted over the documents directory before the session and its notes are opened, so that
    // what they write there lands on the small disk of 12 MiB.
    ASSERT_TRUE(mountSmallFileSystem(disk, 12 * 1024 * 1024));
    // The destructor takes the mount away even when an ASSERT leaves the test early.
    struct Unmount {
        QString dir;
        ~Unmount() { unmountOrRestore(dir); }
    } unmount{disk};
    const QString recordings = FileUtil::recordingsDir();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(recordings).absolutePath()));
    ASSERT_TRUE(QDir().mkpath(QDir(disk).filePath("recordings")));
    // QFile::link does not replace an existing path, so only the parent of the recordings
    // directory is created above and the path itself is left free.
    ASSERT_TRUE(QFile::link(QDir(disk).filePath("recordings"), recordings));
    run(NoteProvider::instance().getList()); // opens the notes and takes their reserve

    start();
    respond(text("said before the disk filled.", 0));
    respond(text("said before the disk filled.", 1));
    const QByteArray tenSeconds = tone(10'000);
    // Twenty chunks of 320,000 bytes make 6,400,000 bytes, more than this disk can hold beside the
    // notes and their reserve.
    for (int i = 0; i < 20; ++i)
        feed(tenSeconds);
    respond(text("said after it filled.", 0));

    // Stays empty when no notice names the full disk, and the next expectation then fails with the
    // full list of notices.
    QString toast;
    for (const QString& t : notices->texts())
        if (t.contains("磁盘空间不足")) toast = t;
    EXPECT_TRUE(toast.contains("磁盘空间不足（No space left on device）"))
        << notices->texts().join('|').toStdString();
    EXPECT_FALSE(notices->texts().join('|').contains("Unknown error"));
    const qint64 kept = recording().size();
    EXPECT_GT(kept, 0);
    // A chunk that does not fit must leave no part of itself behind, so the size is a whole
    // multiple of 320,000 bytes.
    EXPECT_EQ(kept % tenSeconds.size(), 0) << "the recording ends inside a chunk";

    // Whatever the last refused chunk left free goes to another program.
    QFile filler(QDir(disk).filePath("filler"));
    // Unbuffered, so each block goes straight to the file system and the loop ends at the first
    // write that is refused.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    while (filler.write(QByteArray(4096, 'f')) > 0) {
    }

    // With the disk filled to the last block, the transcript can be stored only by giving up the
    // notes' reserve, which is why its file must be gone afterwards. The recording keeps its size.
    const Note note = saveAndReload();
    const auto sections = decodeTranscript(note.transcribe.value_or("[]"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].original, "said before the disk filled.");
    EXPECT_EQ(sections[1].original, "said after it filled.");
    EXPECT_FALSE(QFile::exists(DatabaseManager::instance().reservePath()));
    EXPECT_EQ(recording().size(), kept);
}
