// Reading and writing notes through the provider, and deleting a note with its recording.
#include "notes/notes_fixture.h"

#include "database_manager.h"
#include "file_util.h"
#include "note_deletion.h"
#include "note_provider.h"
#include "time_util.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

using namespace lingora;
using lingora::test::NotesLog;
using lingora::test::NotesTest;

namespace {

// The id is left unset, so insertOrUpdate assigns one and update refuses the note. The creation
// time is taken when this is called, so clock changes between two calls decide which note is
// newer.
Note sampleNote(const QString& title) {
    Note n;
    n.title = title;
    n.create_at = TimeUtil::createAtNow();
    n.duration = 12;
    n.audio = "audio_1.pcm";
    n.transcribe =
        R"([{"section":1,"duration":0,"audio_start":null,"original":"你好","translation":"hello"}])";
    return n;
}

// The text of every statement run on any connection opened while it lives.
class StatementTrace {
  public:
    // SQLite runs an automatic extension on connections opened after it is registered, so one that
    // is already open goes untraced. The cast is needed because the registration takes a function
    // without parameters, though SQLite calls it with three.
    StatementTrace() {
        current_ = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
    }
    // Cancelling stops the hook for later connections, but those opened meanwhile keep their trace
    // callback. Clearing current_ turns that callback into a no-op, so it does not write into a
    // destroyed object.
    ~StatementTrace() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&onOpen));
        current_ = nullptr;
    }
    QStringList statements;

  private:
    // Any result other than SQLITE_OK would make the opening of the connection itself fail.
    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &onStatement, nullptr);
        return SQLITE_OK;
    }
    // Runs as a statement starts. sqlite3_sql gives the text as prepared, with its placeholders,
    // so bound values such as a transcript do not appear in it.
    static int onStatement(unsigned, void*, void* stmt, void*) {
        if (current_)
            current_->statements << QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    }
    // The extension entry point gets no pointer of ours, so the live trace is found through this
    // static. It holds one object: a second trace created meanwhile would take over the
    // statements.
    static inline StatementTrace* current_ = nullptr;
};

} // namespace

class NoteProviderTest : public NotesTest {
  protected:
    // Taken after SetUp: resetting the runtime drops the previous instance.
    void SetUp() override {
        NotesTest::SetUp();
        notes_ = &NoteProvider::instance();
    }
    NoteProvider& notes() { return *notes_; }

  private:
    // A pointer and not a reference, because it can be set only once SetUp has reset the runtime;
    // notes() must not be called earlier.
    NoteProvider* notes_ = nullptr;
};

TEST_F(NoteProviderTest, InsertOrUpdateAssignsAnIdThenReplacesThatRow) {
    NotesLog log;
    Note note = await(notes().insertOrUpdate(sampleNote("未命名 1")));
    ASSERT_TRUE(note.id);
    note.title = "会议纪要";
    note.duration = 300;
    const Note again = await(notes().insertOrUpdate(note));
    EXPECT_EQ(again.id, note.id);

    const QList<Note> all = await(notes().getAll());
    ASSERT_EQ(all.size(), 1);
    // The single row equals the changed note in full, so the second call replaced the first row's
    // content and added no row.
    EXPECT_EQ(all.first(), note);
    const QString inserted = QString("插入 %1").arg(*note.id);
    // Inserting and replacing log the same line with the same id, so two equal lines are expected.
    EXPECT_EQ(log.lines.filter("插入"), QStringList({inserted, inserted}));
}

TEST_F(NoteProviderTest, GetAllListsNewestFirst) {
    EXPECT_TRUE(await(notes().getAll()).isEmpty());
    await(notes().insertOrUpdate(sampleNote("earlier")));
    // The list is ordered by create_at, which sampleNote takes from this clock, so the clock has
    // to move before the second note is made.
    clock->advance(1000);
    await(notes().insertOrUpdate(sampleNote("later")));

    const QList<Note> all = await(notes().getAll());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].title, "later");
    EXPECT_EQ(all[1].title, "earlier");
}

TEST_F(NoteProviderTest, UpdateWritesEveryFieldOfTheNotesRow) {
    NotesLog log;
    Note note = await(notes().insertOrUpdate(sampleNote("a")));
    const Note other = await(notes().insertOrUpdate(sampleNote("b")));
    note.title = "renamed";
    // A field that was set and is now absent must be cleared in the row. An update that skipped
    // absent fields would read back the old audio name and fail the comparison below.
    note.audio.reset();
    EXPECT_EQ(await(notes().update(note)), 1);
    EXPECT_EQ(await(notes().getById(*note.id)), note);
    // The second note is there to show that the update touches no row but the one with the given
    // id.
    EXPECT_EQ(await(notes().getById(*other.id)), other);

    // Three ways to update nothing: no note gives 0 and a log line, an unknown id gives 0, and a
    // note without an id is an error.
    EXPECT_EQ(await(notes().update(std::nullopt)), 0);
    EXPECT_TRUE(log.lines.contains("update t is null"));
    Note missing = note;
    missing.id = 999;
    EXPECT_EQ(await(notes().update(missing)), 0);
    EXPECT_EQ(
        failure(notes().update(sampleNote("no id"))),
        "Update failed: Cannot find 'id' in toJson result. Make sure your model's toJson() includes the 'id' "
        "field.");
}

TEST_F(NoteProviderTest, RemoveAndGetNoteWithAbsentOrUnknownIds) {
    NotesLog log;
    const Note note = await(notes().insertOrUpdate(sampleNote("a")));
    EXPECT_EQ(await(notes().remove(std::nullopt)), 0);
    EXPECT_TRUE(log.lines.contains("delete id is null"));
    // An absent id must not turn into a delete without a condition, so the one row has to be still
    // there.
    EXPECT_EQ(await(notes().getAll()).size(), 1);
    EXPECT_EQ(await(notes().getNote(std::nullopt)), std::nullopt);
    // The table holds a single row, so the next id is sure to be unknown. It reads as no note,
    // just like an absent id, and not as an error.
    EXPECT_EQ(await(notes().getNote(*note.id + 1)), std::nullopt);
    EXPECT_EQ(await(notes().getNote(note.id)), note);

    EXPECT_EQ(await(notes().remove(note.id)), 1);
    EXPECT_EQ(await(notes().remove(note.id)), 0);
    EXPECT_TRUE(await(notes().getAll()).isEmpty());
}

TEST_F(NoteProviderTest, ColumnsHoldingTheWrongTypeReadAsAbsent) {
    struct Case {
        const char* name;
        QVariant title;
        QVariant duration;
        std::optional<QString> expectedTitle;
        std::optional<qint64> expectedDuration;
    };
    // The stored type decides: "twelve" and 2.5 are not integers and read as absent, while the
    // text 42 comes back as the integer 42. The other column of the row still reads normally in
    // each case.
    const Case cases[] = {
        {"text duration", "t", "twelve", "t", std::nullopt},
        {"real duration", "t", 2.5, "t", std::nullopt},
        {"numeric text becomes an integer", "t", "42", "t", 42},
        {"blob title", QByteArray("\x00\x01", 2), 7, std::nullopt, 7},
        {"null title", QVariant(), 7, std::nullopt, 7},
    };
    SqlDatabase* db = await(DatabaseManager::instance().database());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are written with plain SQL because a Note cannot hold a value of the wrong
        // type, so the provider could not store one.
        db->execute("INSERT INTO t_note (title, duration, create_at) VALUES (?, ?, ?)",
                    {c.title, c.duration, "2024-03-02 09:05:07.000"});
        const auto note = await(notes().getById(db->lastInsertRowId()));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->title, c.expectedTitle);
        EXPECT_EQ(note->duration, c.expectedDuration);
        EXPECT_EQ(note->create_at, "2024-03-02 09:05:07.000");
    }
}

// Transcripts are read as their stored bytes and decoded when first read: what a note then holds
// is exactly what decoding the stored bytes gives, whatever they are, and a note whose transcript is
// not a transcript at all still lists.
TEST_F(NoteProviderTest, TranscriptsReadBackAsStoredWhenDecodedLate) {
    struct Case {
        const char* name;
        const char* sqlValue; // an SQL expression: bytes no writer of ours would store
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"Chinese, an emoji and escapes", "'[{\"original\":\"你好 😀 \\u0001\"}]'",
         QString::fromUtf8("[{\"original\":\"你好 😀 \\u0001\"}]")},
        {"invalid UTF-8", "CAST(X'5B22E4BD22FF80C05D' AS TEXT)",
         QString::fromUtf8("\x5B\x22\xE4\xBD\x22\xFF\x80\xC0\x5D")},
        {"not JSON", "'{{{ corrupt'", "{{{ corrupt"},
        {"empty", "''", ""},
        {"a blob", "X'5B5D'", std::nullopt},
        {"null", "NULL", std::nullopt},
    };
    SqlDatabase* db = await(DatabaseManager::instance().database());
    QList<qint64> ids;
    for (const Case& c : cases) {
        // The expression is pasted into the statement, since a bound parameter could carry a value
        // but not a CAST or a blob literal. The number of ids so far becomes the seconds, 00 to
        // 05, so each row is newer than the one before.
        db->execute(
            QString("INSERT INTO t_note (title, create_at, transcribe) VALUES (?, ?, %1)").arg(c.sqlValue),
            {c.name, QString("2024-03-02 09:00:%1.000").arg(ids.size(), 2, 10, QChar('0'))});
        ids << db->lastInsertRowId();
    }

    const QList<Note> all = await(notes().getAll());
    ASSERT_EQ(all.size(), std::size(cases));
    for (qsizetype i = 0; i < all.size(); ++i) {
        // With six cases, row 0 of the list is case 5, the null one, and row 5 is case 0.
        const Case& c = cases[std::size(cases) - 1 - i]; // newest first
        SCOPED_TRACE(c.name);
        const Note& listed = all[i];
        EXPECT_EQ(listed.title, c.name);
        // Presence is asked before the text is taken, so it has to be right for a transcript that
        // has not been decoded yet. An empty text counts as present, a blob and NULL do not.
        EXPECT_EQ(listed.transcribe.has_value(), c.expected.has_value());
        EXPECT_EQ(listed.transcribe.toOptional(), c.expected);
        const auto byId = await(notes().getById(*listed.id));
        ASSERT_TRUE(byId);
        EXPECT_EQ(*byId, listed);

        // A copy that is changed leaves the note it came from as it was, read or not yet read.
        Note changed = *byId;
        // Both branches change the copy: a present transcript gets one more character, an absent
        // one becomes "[]". The note it was copied from must keep its value either way.
        if (changed.transcribe)
            changed.transcribe->append(u'!');
        else
            changed.transcribe = "[]";
        EXPECT_EQ(byId->transcribe.toOptional(), c.expected);
        EXPECT_NE(changed.transcribe, byId->transcribe);

        // Saved back unread, a note stores the text it was read as.
        const auto unread = await(notes().getById(*listed.id));
        ASSERT_TRUE(unread);
        await(notes().update(*unread));
        EXPECT_EQ(await(notes().getById(*listed.id))->transcribe.toOptional(), c.expected);
    }
}

// A list of many long transcripts: each note keeps its own text, across the blocks they are read
// into and for texts too long to share one.
TEST_F(NoteProviderTest, ManyLongTranscriptsEachReadBackAsTheirOwn) {
    SqlDatabase* db = await(DatabaseManager::instance().database());
    // The text expected in row i: é for even and 字 for odd rows, ending in the row number. Row 0
    // has 300,000 characters and the others 80,000, which is 240,000 bytes of UTF-8 for 字, so
    // neighbours differ in both character width and ending.
    const auto text = [](int i) {
        return QString(i == 0 ? 300'000 : 80'000, i % 2 ? QChar(u'字') : QChar(u'é')) + QString::number(i);
    };
    constexpr int count = 14;
    // SQLite builds each text itself: hex of a zero blob gives two zeros per byte, so 40,000 bytes
    // become 80,000 characters, and each zero is then replaced. The seconds run down from 14 to
    // 01, so row 0 is the newest and all[i] is row i.
    for (int i = 0; i < count; ++i)
        db->execute(
            "INSERT INTO t_note (create_at, transcribe) VALUES (?, replace(hex(zeroblob(?)), '0', ?) || ?)",
            {QString("2024-03-02 09:00:%1.000").arg(count - i, 2, 10, QChar('0')), i == 0 ? 150'000 : 40'000,
             i % 2 ? "字" : "é", i});
    const QList<Note> all = await(notes().getAll());
    ASSERT_EQ(all.size(), count);
    for (int i = count - 1; i >= 0; --i) // read out of order
        EXPECT_EQ(all[i].transcribe, text(i)) << i;
}

TEST_F(NoteProviderTest, DeleteNoteRemovesTheRecordingOnlyInsideTheRecordingsFolder) {
    // Opening a file for writing does not create its folder, so the folder has to exist before the
    // two files are made.
    QDir().mkpath(FileUtil::recordingsDir());
    const QString inside = QDir(FileUtil::recordingsDir()).filePath("audio_5.pcm");
    // This file sits one level above the recordings folder. It really exists, so finding it after
    // the delete means it was spared and not that it was never there.
    const QString outside = QDir(FileUtil::recordingsDir()).filePath("../keep.pcm");
    for (const QString& path : {inside, outside}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pcm");
    }
    Note own = sampleNote("own");
    own.audio = "audio_5.pcm";
    own = await(notes().insertOrUpdate(own));
    Note hostile = sampleNote("hostile");
    hostile.audio = "../keep.pcm";
    hostile = await(notes().insertOrUpdate(hostile));

    EXPECT_EQ(await(deleteNote(*own.id)), 1);
    EXPECT_FALSE(QFile::exists(inside));
    // The note itself is deleted and counted although its audio name leads out of the folder; just
    // the file is left alone.
    EXPECT_EQ(await(deleteNote(*hostile.id)), 1);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(await(notes().getAll()).isEmpty());
    EXPECT_EQ(await(deleteNote(*own.id)), 0);
}

TEST_F(NoteProviderTest, ListingAndDeletingNeverReadTheTranscript) {
    StatementTrace trace; // before the first use opens the database
    QDir().mkpath(FileUtil::recordingsDir());
    const QString recording = QDir(FileUtil::recordingsDir()).filePath("audio_7.pcm");
    // Leaves an empty file: the temporary QFile closes it at the end of the statement. Its
    // existence is all this test looks at.
    QFile(recording).open(QIODevice::WriteOnly);

    Note large = sampleNote("long talk");
    large.create_at = "2024-03-02 09:00:00.000";
    large.audio = "audio_7.pcm";
    // The single section holds 1,048,576 characters, a transcript of the size that makes needless
    // reads costly.
    large.transcribe = encodeTranscript({{1, 0, std::nullopt, QString(1 << 20, QChar(u'字')), std::nullopt}});
    large = await(notes().insertOrUpdate(large));
    Note small = sampleNote("short");
    small.create_at = "2024-03-02 10:00:00.000";
    small = await(notes().insertOrUpdate(small));

    // Saving the two notes has to name the transcribe column, so those statements are dropped
    // before the listing and deleting begin.
    trace.statements.clear();
    const QList<Note> listed = await(notes().getList());
    ASSERT_EQ(listed.size(), 2);
    // The later create_at comes first, so the small note is expected at 0 and the large one at 1.
    for (const auto& [got, stored] : {std::pair{listed[0], small}, std::pair{listed[1], large}}) {
        Note expected = stored;
        // getList leaves the transcript absent and fills in the other fields, so the stored note
        // matches once its own transcript is cleared.
        expected.transcribe.reset();
        EXPECT_EQ(got, expected);
    }

    EXPECT_EQ(await(deleteNote(*large.id)), 1);
    EXPECT_FALSE(QFile::exists(recording));
    EXPECT_EQ(await(deleteNote(*large.id)), 0);

    // With no statements the loop below would pass without checking anything.
    ASSERT_FALSE(trace.statements.isEmpty());
    for (const QString& sql : trace.statements) {
        // A star would fetch the transcript without naming its column, so it is refused as well.
        EXPECT_FALSE(sql.contains("transcribe") || sql.contains('*')) << sql.toStdString();
    }
}

// The list is read from the index alone: in order, without SQLite sorting the rows or reading the
// table's pages, which carry the transcripts.
TEST_F(NoteProviderTest, TheHomeListReadsItsIndexWithoutSortingOrTouchingTheTable) {
    StatementTrace trace;
    await(notes().insertOrUpdate(sampleNote("a")));
    trace.statements.clear();
    ASSERT_EQ(await(notes().getList()).size(), 1);
    // A copy is taken because the EXPLAIN queries below run on a traced connection too and would
    // add to the list being walked.
    const QStringList listing = trace.statements;

    SqlDatabase* db = await(DatabaseManager::instance().database());
    int selects = 0;
    for (const QString& sql : listing) {
        if (!sql.startsWith("SELECT")) continue;
        ++selects;
        // SQLite describes the plan without running the query. A sort it has to do itself shows as
        // a TEMP B-TREE step, and a scan that needs no table pages names a COVERING INDEX.
        for (const QVariantMap& step : db->query("EXPLAIN QUERY PLAN " + sql)) {
            const QString detail = step.value("detail").toString();
            EXPECT_FALSE(detail.contains("TEMP B-TREE")) << sql.toStdString() << ": " << detail.toStdString();
            if (detail.startsWith("SCAN"))
                EXPECT_TRUE(detail.contains("COVERING INDEX"))
                    << sql.toStdString() << ": " << detail.toStdString();
        }
    }
    // Without a traced SELECT the plan checks would never have run.
    EXPECT_GT(selects, 0);
}
