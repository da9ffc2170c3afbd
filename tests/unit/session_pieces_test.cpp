// The session pieces on their own, in virtual time and without a screen, set up as the
// screen-recording and screen-text sessions use them.
#include "test_support.h"

#include "app_global.h"
#include "dialogs.h"
#include "note_provider.h"
#include "session_persistence.h"
#include "session_supervision.h"
#include "session_transcript.h"
#include "settings.h"
#include "storage.h"

#include <QSignalSpy>

using namespace lingora;
using namespace lingora::test;

namespace {

class SessionPiecesTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        auto log = std::make_unique<EventLog>();
        events = log.get();
        Runtime::setAnalytics(std::move(log));
        settings = Settings::global();
    }
    void TearDown() override {
        Dialogs::instance().closeAll();
        RuntimeTest::TearDown();
    }
    int dialogsOf(const QString& kind) { return int(Dialogs::instance().openKinds().count(kind)); }
    // The settings the pieces are given (a copy of the process-wide ones when the test starts).
    std::function<const AppGlobal&()> given() {
        return [this]() -> const AppGlobal& { return settings; };
    }

    EventLog* events = nullptr;
    AppGlobal settings;
};

voxilo::TextResponse textOf(const char* transcript, int end = 0) {
    voxilo::TextResponse r;
    r.set_transcript(transcript);
    r.set_end(end);
    return r;
}

} // namespace

// A reminder that does not pause only records its events, and heartbeat answers are not acted on:
// the capture goes on whatever the user chooses.
TEST_F(SessionPiecesTest, AReminderThatDoesNotPauseOnlyRecordsItsEvents) {
    int pauses = 0, heartbeats = 0, ticks = 0, offline = 0;
    SessionSupervision supervision(
        [&](bool) -> QCoro::Task<int> {
            ++heartbeats;
            co_return 401;
        },
        given(), {.pause = [&] { ++pauses; }}, {.reminderPauses = false, .actOnHeartbeat = false});
    QObject::connect(&supervision, &SessionSupervision::ticked, [&] { ++ticks; });
    QObject::connect(&supervision, &SessionSupervision::offline, [&] { ++offline; });
    supervision.startTimers();
    clock->advance(3600'000);
    clock->runPending();
    EXPECT_EQ(ticks, 3600);
    EXPECT_EQ(heartbeats, 360);
    EXPECT_EQ(offline, 0) << "a signed-off answer was acted on";
    ASSERT_EQ(dialogsOf("timedAction"), 1);

    clock->advance(31'000); // the count-down of the dialog runs out
    EXPECT_TRUE(events->names().contains("transcribe3600_timerOver"));
    Dialogs::instance().finish(Dialogs::instance().newest("timedAction"), QStringLiteral("right"));
    clock->runPending();
    EXPECT_TRUE(events->names().contains("transcribe3600_pause"));
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(supervision.timersRunning());
    supervision.close();
    EXPECT_FALSE(supervision.timersRunning());
}

// Text from another source than the voice stream (recognised screen text) enters as responses
// without a final mark. Unthrottled, each one is shown at once; a section grows until one is opened.
TEST_F(SessionPiecesTest, UnthrottledResponsesAreShownAtOnceAndGrowTheOpenSection) {
    int elapsed = 7;
    QStringList asked;
    SessionTranscript transcript(
        [&](QString text, QString, QString, int) -> QCoro::Task<std::optional<QString>> {
            asked << text;
            co_return QStringLiteral("T:") + text;
        },
        given(), [&] { return elapsed; }, {.textThrottleMs = 0});
    transcript.startNew();
    transcript.startTranslator();
    QSignalSpy changed(transcript.model(), &QAbstractItemModel::dataChanged);
    const auto originalsShown = [&] {
        int n = 0;
        for (const auto& args : changed)
            n += args.at(2).value<QList<int>>().contains(TranscriptModel::OriginalRole);
        return n;
    };
    transcript.accept(textOf("第一行。"));
    transcript.accept(textOf("第一行。第二行。"));
    EXPECT_EQ(originalsShown(), 2);
    ASSERT_EQ(transcript.sections().size(), 1);
    clock->advance(1000);
    clock->runPending();
    EXPECT_EQ(transcript.sections().at(0).translation, "T:第一行。第二行。");
    EXPECT_EQ(asked.last(), "第一行。第二行。");

    elapsed = 12;
    transcript.sectionAdd();
    ASSERT_EQ(transcript.sections().size(), 2);
    EXPECT_EQ(transcript.sections().at(1).section, 2);
    EXPECT_EQ(transcript.sections().at(1).duration, 12);
    EXPECT_EQ(transcript.sections().at(1).audio_start, 1);
    transcript.dispose();
}

// Without auto-save nothing saves on the five-minute mark, and a still untitled note takes the
// counter's value when it is saved (another session may have taken numbers meanwhile); a session
// without a recording stores an empty audio name.
TEST_F(SessionPiecesTest, APersistenceWithoutAutoSaveNumbersItsTitleWhenItSaves) {
    SessionPersistence persistence(given(), {.autoSave = false, .freshTitleEachSave = true});
    persistence.startNew();
    EXPECT_FALSE(persistence.autoSaveDue(SessionPersistence::autoSaveEverySeconds));
    LocalDataUtil::increment();
    LocalDataUtil::increment();
    Section s;
    s.section = 1;
    s.duration = 0;
    s.original = QStringLiteral("屏幕上的字");
    s.translation = QString();
    auto saving = run(persistence.save({.sections = {s}, .duration = 5, .audio = QString()}));
    ASSERT_TRUE(saving->done && !saving->error) << saving->errorText().toStdString();
    auto stored = run(NoteProvider::instance().getNote(persistence.note().id));
    ASSERT_TRUE(stored->value && *stored->value);
    const Note note = **stored->value;
    EXPECT_EQ(note.title, "未命名 3");
    EXPECT_EQ(note.audio, "");
    EXPECT_EQ(note.duration, 5);
}

// The pieces read the settings they are given, as they are at each use, and never the process-wide
// ones (which here say the opposite): the translate switch (no translation asked, the heartbeat
// says off), the translator's pause, and the user's auto-save switch.
TEST_F(SessionPiecesTest, PiecesReadTheSettingsTheyAreGiven) {
    settings.translateChosen(false);
    settings.switchesChosen({.autoSave = false});
    ASSERT_TRUE(Settings::global().translateEnabled());
    ASSERT_TRUE(Settings::global().autoSave());

    QStringList asked;
    SessionTranscript transcript(
        [&](QString text, QString, QString, int) -> QCoro::Task<std::optional<QString>> {
            asked << text;
            co_return text;
        },
        given(), [] { return 0; }, {.textThrottleMs = 0});
    transcript.startNew();
    transcript.startTranslator();
    transcript.accept(textOf("不翻译。"));
    clock->advance(10'000);
    EXPECT_TRUE(asked.isEmpty()) << asked.join('|').toStdString();

    // Switched on while the session runs, with a longer pause than the process-wide one.
    settings.translateChosen(true);
    settings.translationTimingChosen(settings.maxBufferSeconds(), 1500);
    transcript.accept(textOf("现在翻译"));
    clock->advance(1499);
    EXPECT_TRUE(asked.isEmpty()) << "flushed before the given pause";
    clock->advance(1);
    EXPECT_EQ(asked, QStringList{"现在翻译"});
    transcript.dispose();

    QList<bool> reported;
    SessionSupervision supervision(
        [&](bool translate) -> QCoro::Task<int> {
            reported << translate;
            co_return 0;
        },
        given(), {});
    settings.translateChosen(false);
    supervision.startTimers();
    clock->advance(SessionSupervision::heartbeatIntervalMs);
    clock->runPending();
    EXPECT_EQ(reported, QList<bool>{false});
    supervision.close();

    SessionPersistence persistence(given());
    persistence.startNew();
    auto saving = run(persistence.autoSave({.sections = {}, .duration = 300, .audio = QString()}));
    ASSERT_TRUE(saving->done && !saving->error);
    EXPECT_FALSE(persistence.stored()) << "saved with the given auto-save switch off";
}
