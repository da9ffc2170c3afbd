// Opening the note database: creation, refusal of files it must not touch, migration.
#include "notes/notes_fixture.h"

#include "database_manager.h"
#include "note_provider.h"
#include "paths.h"
#include "private_mounts.h"
#include "sql_database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <functional>

using namespace lingora;
using lingora::test::NotesLog;
using lingora::test::NotesTest;

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT macros return from the function they stand in, so this helper has to be void, and a
// failure ends the helper but not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A database written by a newer release: its own schema, one row, user_version 2.
void writeVersion2File(const QString& path) {
    // SQLite creates a missing file but not a missing folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const char* sql = "CREATE TABLE t_note (id INTEGER PRIMARY KEY, title TEXT, summary TEXT);"
                      "INSERT INTO t_note (title, summary) VALUES ('kept', 'x');"
                      "PRAGMA user_version = 2;";
    // sqlite3_exec runs the statements in turn and stops at the first that fails, so SQLITE_OK
    // means the table, the row and the version were all written.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A database with the current schema and one row, marked with the given user_version.
void writeMarkedFile(const QString& path, int version) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    const QByteArray sql =
        "CREATE TABLE t_note (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, create_at TEXT, "
        "duration INTEGER, audio TEXT, transcribe TEXT);"
        "INSERT INTO t_note (title) VALUES ('kept');"
        "PRAGMA user_version = " +
        QByteArray::number(version) + ";";
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// user_version and column names of the file as they are on disk, read past the manager.
std::pair<int, QStringList> onDisk(const QString& path) {
    // The connection is separate from any manager's and read-only, so looking at the file cannot
    // upgrade it or add an index.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    int version = 0;
    QStringList columns;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (sqlite3_step(stmt) == SQLITE_ROW) version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('t_note')", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return {version, columns};
}

// A file as releases without the list index wrote it: version 1, rows of every shape a note takes
// (a long transcript, absent fields, a value of the wrong type), journal in rollback mode.
void writeFileWithoutListIndex(const QString& path) {
    // The row 'kept' comes from here with id 1; the UPDATE below then gives it the oldest of the
    // three dates.
    writeMarkedFile(path, 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // 300,000 characters of three UTF-8 bytes each make about 900,000 bytes, far more than one
    // database page holds. The result is placed inside a single-quoted SQL literal, so the text
    // must contain no single quote.
    const QByteArray transcript =
        encodeTranscript({{1, 0, std::nullopt, QString(300'000, QChar(u'字')), QStringLiteral("word")}})
            .toUtf8();
    // Column affinity does not convert these odd values: the blob title stays a blob in a TEXT
    // column, and 'not a number' stays text in an INTEGER column. The dates differ from the
    // insertion order, so a list sorted by date cannot be mistaken for one sorted by id.
    const QByteArray sql = "UPDATE t_note SET create_at = '2024-01-01 08:00:00.000';"
                           "INSERT INTO t_note (title, create_at, duration, audio, transcribe) VALUES "
                           "('long talk', '2024-03-02 09:00:00.000', 3600, 'audio_7.pcm', '" +
                           transcript +
                           "'),"
                           "(X'3132', '2024-02-01 10:00:00.000', 'not a number', '', '[]');";
    ASSERT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// Every row as stored, and the names of the table's indexes, read past the manager.
std::pair<QList<QVariantMap>, QStringList> contents(const QString& path) {
    // An INTEGER PRIMARY KEY is the rowid itself and has no index of its own, so the list holds
    // only indexes that were created explicitly.
    const auto db = SqlDatabase::openReadOnly(path);
    QStringList indexes;
    for (const QVariantMap& row : db->query(
             "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 't_note' ORDER BY name"))
        indexes << row.value("name").toString();
    return {db->query("SELECT * FROM t_note ORDER BY id"), indexes};
}

// The placeholder keeps a note without a title apart from one whose title is an empty string.
QStringList listedTitles(const QList<Note>& notes) {
    QStringList out;
    for (const Note& n : notes)
        out << n.title.value_or("(none)");
    return out;
}

} // namespace

class DatabaseTest : public NotesTest {};

TEST_F(DatabaseTest, FirstStartCreatesTheVersion1SchemaOnceAndKeepsIt) {
    NotesLog log;
    SqlDatabase* db = await(DatabaseManager::instance().database());
    // A second request must give the same connection. The exact log comparison below also depends
    // on this, since opening again would add lines.
    EXPECT_EQ(await(DatabaseManager::instance().database()), db);

    const QString path = QDir(paths::documentsDir()).filePath("note.db");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(db->userVersion(), 1);
    // The journal mode is asked of the live connection, while the version and columns below show
    // the schema that creation left.
    EXPECT_EQ(db->query("PRAGMA journal_mode").first().value("journal_mode").toString(), "wal");
    QStringList columns;
    for (const QVariantMap& c : db->query("PRAGMA table_info(t_note)"))
        columns << c.value("name").toString() + ' ' + c.value("type").toString();
    EXPECT_EQ(columns, QStringList({"id INTEGER", "title TEXT", "create_at TEXT", "duration INTEGER",
                                    "audio TEXT", "transcribe TEXT"}));
    EXPECT_EQ(log.lines,
              QStringList({"_initDatabase... " + path, "db onCreate... 1", "当前数据库版本号: 1"}));

    // The note is the proof that the second start kept the file: had the schema been created
    // afresh, getAll would return nothing.
    Note note;
    note.title = "first";
    await(NoteProvider::instance().insertOrUpdate(note));
    restartProcess();
    // The creation line of the first start must be gone, or the check for its absence would fail
    // on old output.
    log.lines.clear();
    EXPECT_EQ(await(NoteProvider::instance().getAll()).size(), 1);
    EXPECT_FALSE(log.lines.contains("db onCreate... 1"));
}

TEST_F(DatabaseTest, RefusedFileFailsEveryOperationTheSameWayAndStaysUntouched) {
    // The message is expected from each of the five operations, while notices lists what the user
    // sees for all five together.
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
        QString message;
        QStringList notices;
    };
    const Case cases[] = {
        {"newer version",
         writeVersion2File,
         "数据库版本降级不可行，当前版本 2 不能降级到 1",
         {"请更新到最新版本,当前版本 2 不能降级到 1"}},
        {"not a database",
         [](const QString& p) { writeFile(p, QByteArray(4096, 'x')); },
         "Error: file is not a database",
         {}},
        {"negative version",
         [](const QString& p) { writeMarkedFile(p, -3); },
         "数据库版本号无效：-3，数据库未被修改",
         {"数据库版本号无效：-3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The restart comes before the file is replaced, so no connection from the previous case
        // still holds it. The notices of that case must be gone too, as the comparison below lists
        // only those of the current one.
        restartProcess();
        const QString path = DatabaseManager::defaultPath();
        QFile::remove(path);
        c.write(path);
        const QByteArray before = readAll(path);

        auto& notes = NoteProvider::instance();
        Note withId;
        withId.id = 1;
        // Reads and writes alike must fail with the reason for the refusal, not with an error of
        // their own such as a missing note.
        EXPECT_EQ(failure(notes.getAll()), c.message);
        EXPECT_EQ(failure(notes.getById(1)), c.message);
        EXPECT_EQ(failure(notes.insertOrUpdate(Note{})), c.message);
        EXPECT_EQ(failure(notes.update(withId)), c.message);
        EXPECT_EQ(failure(notes.remove(1)), c.message);

        // Five failed calls leave at most one notice: the two version cases show one each, and the
        // file that is no database shows none.
        EXPECT_EQ(notices->texts(), c.notices);
        for (const auto& e : notices->entries)
            EXPECT_EQ(e.durationMs, 10'000);
        // The arrays are compared inside EXPECT_TRUE so that a mismatch prints the message and not
        // thousands of bytes.
        EXPECT_TRUE(readAll(path) == before) << "the refused file was changed";
        // A write-ahead log beside the file would mean that the refused database had been opened
        // for writing after all.
        EXPECT_FALSE(QFile::exists(path + "-wal"));
    }
}

TEST_F(DatabaseTest, UpgradeRunsEachStepInATransaction) {
    Note note;
    note.title = "old";
    // The insert makes the manager create a version 1 file; the restart then closes it, so the
    // managers built below open it on their own.
    await(NoteProvider::instance().insertOrUpdate(note));
    restartProcess();

    // Entry 2 holds the statements that lead from version 1 to 2. The first is valid and the
    // second is not, so the added column must be rolled back with the failed step.
    Migrations broken = DatabaseManager::migrations();
    broken[2] = {"ALTER TABLE t_note ADD COLUMN summary TEXT", "THIS IS NOT SQL"};
    DatabaseManager failing(DatabaseManager::defaultPath(), 2, broken);
    EXPECT_TRUE(failure(failing.database()).startsWith("Error: "));
    {
        // The inner scope destroys this manager, and with it its use of the file, before the
        // upgrade below opens it.
        DatabaseManager v1(DatabaseManager::defaultPath(), 1, DatabaseManager::migrations());
        SqlDatabase* db = await(v1.database());
        EXPECT_EQ(db->userVersion(), 1);
        // Each row is a map keyed by column name, so its size is the number of columns: six in
        // version 1, seven if summary had survived the rollback.
        EXPECT_EQ(db->query("SELECT * FROM t_note").first().size(), 6)
            << "the failed step left a column behind";
    }

    NotesLog log;
    Migrations next = DatabaseManager::migrations();
    next[2] = {"ALTER TABLE t_note ADD COLUMN summary TEXT"};
    // The same step without the bad statement now succeeds. If the failed attempt had left summary
    // behind, this ALTER would stop with a duplicate column.
    DatabaseManager upgraded(DatabaseManager::defaultPath(), 2, next);
    SqlDatabase* db = await(upgraded.database());
    EXPECT_EQ(db->userVersion(), 2);
    EXPECT_TRUE(log.lines.contains("db onUpdate ... 1 -> 2"));
    const auto rows = db->query("SELECT title, summary FROM t_note");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().value("title").toString(), "old");
    // Neither the failed upgrade nor the successful one may show the user a notice.
    EXPECT_TRUE(notices->entries.empty());
}

TEST_F(DatabaseTest, FailedStepLeavesTheVersionOfTheLastCompletedStepAndTheNextOpeningResumes) {
    const QString path = DatabaseManager::defaultPath();
    Migrations steps = DatabaseManager::migrations();
    // Step 2 is sound and step 3 fails on its second statement, so a run that stops there has one
    // completed step to keep and one half-done step to undo.
    steps[2] = {"ALTER TABLE t_note ADD COLUMN summary TEXT"};
    steps[3] = {"ALTER TABLE t_note ADD COLUMN tags TEXT", "THIS IS NOT SQL"};
    const QStringList v1Columns = {"id", "title", "create_at", "duration", "audio", "transcribe"};

    // An upgrade 1 -> 3 and a creation of a new file both stop after step 2.
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "create" : "upgrade");
        restartProcess();
        // The second round must start without the file that the first left behind, or it would be
        // an upgrade and not a creation.
        QFile::remove(path);
        if (!fresh) writeMarkedFile(path, 1);
        DatabaseManager failing(path, 3, steps);
        EXPECT_TRUE(failure(failing.database()).startsWith("Error: "));
        // Version 2 with summary but without tags shows both halves of the rule: the completed
        // step stays committed with its version number, and the first ALTER of step 3 is undone.
        EXPECT_EQ(onDisk(path), std::make_pair(2, v1Columns + QStringList{"summary"}));
    }

    NotesLog log;
    steps[3] = {"ALTER TABLE t_note ADD COLUMN tags TEXT"};
    DatabaseManager fixed(path, 3, steps);
    EXPECT_EQ(await(fixed.database())->userVersion(), 3);
    EXPECT_TRUE(log.lines.contains("db onUpdate ... 2 -> 3"));
    EXPECT_EQ(onDisk(path), std::make_pair(3, v1Columns + QStringList{"summary", "tags"}));
}

TEST_F(DatabaseTest, AFileWithoutTheListIndexGainsItOnceAndKeepsEveryNoteAsStored) {
    const QString path = DatabaseManager::defaultPath();
    writeFileWithoutListIndex(path);
    // The snapshot is taken before the manager first opens the file, so it holds the values
    // exactly as written, including the blob title and the text duration.
    const QList<QVariantMap> stored = contents(path).first;
    ASSERT_EQ(stored.size(), 3);

    // The first opening has to add the index and the second has to find it; both must end with
    // exactly one index and the same rows.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        restartProcess();
        NotesLog log;
        auto& notes = NoteProvider::instance();
        // The order is newest create_at first: March, February, January. The blob title is read as
        // absent, so it shows as "(none)".
        EXPECT_EQ(listedTitles(await(notes.getList())), QStringList({"long talk", "(none)", "kept"}));
        EXPECT_EQ(listedTitles(await(notes.getAll())), QStringList({"long talk", "(none)", "kept"}));
        EXPECT_EQ(log.lines.filter("onUpdate"), QStringList());
        restartProcess(); // closed: whatever the opening wrote is in the file
        EXPECT_EQ(onDisk(path).first, 1) << "an index is no new schema version";
        const auto [rows, indexes] = contents(path);
        EXPECT_EQ(indexes, QStringList({"t_note_list"}));
        EXPECT_TRUE(rows == stored) << "a stored note changed";
    }
}

TEST_F(DatabaseTest, NegativeVersionIsRefusedAgainOnEveryOpening) {
    const QString path = DatabaseManager::defaultPath();
    writeMarkedFile(path, -3);
    // A refusal must not rewrite the version. Were -3 replaced by 0 or 1 at the first opening, the
    // second would accept the file.
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        restartProcess();
        EXPECT_EQ(failure(NoteProvider::instance().getAll()), "数据库版本号无效：-3，数据库未被修改");
        EXPECT_EQ(onDisk(path).first, -3);
    }
}

// Bound text and blobs are read in place, not copied: they must stay valid after the caller's
// values are gone, and a statement bound again (after a reset, or with fewer values) must not keep
// pointing at the bytes of an earlier binding.
TEST_F(DatabaseTest, BoundValuesOutliveTheCallersCopiesAndRebindingDropsTheOldOnes) {
    auto db = SqlDatabase::open(QDir(home.path()).filePath(QStringLiteral("bind.db")));
    db->execute(QStringLiteral("CREATE TABLE t (a, b)"));
    const QString longText = QString(200'000, QChar(u'語'));
    auto insert = db->prepare(QStringLiteral("INSERT INTO t VALUES (?, ?)"));
    // Both values are temporaries that are destroyed at the end of this statement, before next()
    // runs the insert. The explicit length of 3 is needed because the data begins with a zero
    // byte.
    insert->bind({QString(longText), QByteArray("\x00\x01\x02", 3)});
    EXPECT_FALSE(insert->next());
    insert->reset();
    insert->bind({QStringLiteral("second")}); // b left unbound: NULL, not the old blob
    EXPECT_FALSE(insert->next());
    insert->reset();
    insert->bind({QStringLiteral("third"), QStringLiteral("b")});
    insert->bind({QStringLiteral("fourth")}); // bound again before it ran: only "fourth" is kept
    EXPECT_FALSE(insert->next());

    const auto rows = db->query(QStringLiteral("SELECT a, b FROM t ORDER BY rowid"));
    // "third" was replaced before it ran, so four bindings made three rows.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value(QStringLiteral("a")).toString(), longText);
    EXPECT_EQ(rows[0].value(QStringLiteral("b")).toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(rows[1].value(QStringLiteral("a")).toString(), QStringLiteral("second"));
    // An SQL NULL is read back as an invalid QVariant, which differs from an empty blob or string.
    EXPECT_FALSE(rows[1].value(QStringLiteral("b")).isValid());
    EXPECT_EQ(rows[2].value(QStringLiteral("a")).toString(), QStringLiteral("fourth"));
    EXPECT_FALSE(rows[2].value(QStringLiteral("b")).isValid());
}

namespace {

// Writes until the file system has no byte left.
void fillDisk(const QString& dir) {
    QFile filler(QDir(dir).filePath(QStringLiteral("filler-%1").arg(QDir(dir).count())));
    // Without Unbuffered, QFile could take a block into its own memory and report success although
    // the disk is already full.
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'f');
    // A short write still returns a positive count, so the loop goes on until the last partial
    // block is placed and a write returns 0 or -1.
    while (filler.write(block) > 0) {
    }
}

Note noteWithText(const QString& title, qsizetype bytes) {
    Note note;
    note.title = title;
    // "A" gets the earlier day and every other title the later one, so a list with the newest
    // first reads B, A although A was saved first.
    note.create_at = title == "A" ? "2024-01-01 10:00:00.000" : "2024-01-02 10:00:00.000";
    note.duration = 60;
    note.audio = "";
    Section s;
    s.section = 1;
    s.duration = 0;
    // The letter x takes one byte in UTF-8, so the character count is also the size of the text in
    // bytes.
    s.original = QString(bytes, QChar(u'x'));
    note.transcribe = encodeTranscript({s});
    return note;
}

QStringList titles(const QList<Note>& notes) {
    QStringList out;
    for (const Note& n : notes)
        out << n.title.value_or(QString());
    return out;
}

} // namespace

class StoragePressureTest : public NotesTest {
  protected:
    void TearDown() override {
        Runtime::reset(); // closes the database before its folder goes
        // One call undoes both kinds of setup, a mounted file system and a folder made read-only.
        // It must come before the base TearDown, which could not clean up a folder that is still
        // mounted or locked.
        if (!mounted.isEmpty()) test::unmountOrRestore(mounted);
        NotesTest::TearDown();
    }
    // The folder to restore, set only after the mount or the change of permissions succeeded;
    // while it is empty, TearDown has nothing to undo.
    QString mounted;
};

TEST_F(StoragePressureTest, AFullDiskStillSavesTheTranscriptAndTheNotesStayReadable) {
    if (!test::privateMountsAvailable()) GTEST_SKIP() << "no private mounts on this machine";
    const QString documents = paths::documentsDir();
    ASSERT_TRUE(test::mountSmallFileSystem(documents, 16 * 1024 * 1024));
    mounted = documents;
    auto& notes = NoteProvider::instance();
    // The first save also creates the reserve file, which must have its full size before the disk
    // is filled.
    await(notes.insertOrUpdate(noteWithText("A", 1000)));
    const QString reserve = DatabaseManager::instance().reservePath();
    EXPECT_EQ(QFileInfo(reserve).size(), DatabaseManager::reserveBytes);

    // The recording took every byte: the session's transcript is saved all the same.
    fillDisk(documents);
    // The transcript of about 300,000 bytes has no free space to go to. The save succeeds by
    // giving up the reserve, which is why that file is gone afterwards.
    const Note saved = await(notes.insertOrUpdate(noteWithText("B", 300'000)));
    EXPECT_FALSE(QFile::exists(reserve));
    EXPECT_EQ(titles(await(notes.getList())), QStringList({"B", "A"}));

    // Closed while there was room again, started on a disk that filled meanwhile, without a
    // reserve: the notes can be read, not saved.
    for (const QString& name : QDir(documents).entryList({"filler-*"}))
        QFile::remove(QDir(documents).filePath(name));
    restartProcess();
    // A connection in WAL mode normally needs this shared-memory file. Its absence makes the next
    // opening face a full disk on which it cannot be created.
    ASSERT_FALSE(QFile::exists(DatabaseManager::defaultPath() + "-shm"));
    fillDisk(documents);
    auto& again = NoteProvider::instance();
    EXPECT_EQ(titles(await(again.getList())), QStringList({"B", "A"}));
    const auto read = await(again.getNote(saved.id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->transcribe, saved.transcribe);
    // The reason is set by the opening that the reads above caused, and the refused save repeats
    // it in its message.
    EXPECT_EQ(DatabaseManager::instance().readOnlyReason(), "磁盘空间不足");
    EXPECT_EQ(failure(again.insertOrUpdate(noteWithText("C", 10))), "无法保存：磁盘空间不足，记录只能查看");
}

TEST_F(StoragePressureTest, AReadOnlyFolderShowsItsNotesAndRefusesToSave) {
    auto& notes = NoteProvider::instance();
    const Note a = await(notes.insertOrUpdate(noteWithText("A", 1000)));
    await(notes.insertOrUpdate(noteWithText("B", 1000)));
    restartProcess(); // the last connection closes: the log is folded into the file
    const QString documents = paths::documentsDir();
    // A log left behind would hold notes that are not yet in the main file, and the test would
    // then cover a different case.
    ASSERT_FALSE(QFile::exists(DatabaseManager::defaultPath() + "-wal"));
    if (!test::makeReadOnly(documents)) GTEST_SKIP() << "cannot make a folder read-only here";
    mounted = documents;

    auto& again = NoteProvider::instance();
    EXPECT_EQ(titles(await(again.getList())), QStringList({"B", "A"}));
    const auto read = await(again.getNote(a.id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->transcribe, a.transcribe);
    EXPECT_EQ(DatabaseManager::instance().readOnlyReason(), "笔记文件夹只读");
    EXPECT_EQ(failure(again.insertOrUpdate(noteWithText("C", 10))), "无法保存：笔记文件夹只读，记录只能查看");
    // The copy keeps the id of the stored note, so this tries the update path, while the save
    // above tried the insert path.
    Note renamed = *read;
    renamed.title = "renamed";
    EXPECT_EQ(failure(again.update(renamed)), "无法保存：笔记文件夹只读，记录只能查看");
}

TEST_F(StoragePressureTest, AFileWithoutTheListIndexInAReadOnlyFolderIsListedAsItIs) {
    const QString path = DatabaseManager::defaultPath();
    writeFileWithoutListIndex(path);
    // No manager has opened this file yet, so it has no list index, and the read-only folder
    // prevents adding one. The list must come out in the same order without it.
    const QByteArray before = readAll(path);
    const QString documents = paths::documentsDir();
    if (!test::makeReadOnly(documents)) GTEST_SKIP() << "cannot make a folder read-only here";
    mounted = documents;

    EXPECT_EQ(listedTitles(await(NoteProvider::instance().getList())),
              QStringList({"long talk", "(none)", "kept"}));
    EXPECT_EQ(DatabaseManager::instance().readOnlyReason(), "笔记文件夹只读");
    EXPECT_TRUE(readAll(path) == before) << "the file was changed";
}
