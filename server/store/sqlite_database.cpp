// The embedded back end: one SQLite file in the data folder.
#include "database.h"

#include <QFile>

#include <sqlite3.h>

namespace lingora::server {
namespace {

// How long SQLite waits for a lock held by another connection, in milliseconds. After that the
// statement fails with SQLITE_BUSY, which the callers here turn into a StoreError.
constexpr int kBusyTimeoutMs = 5000;

// Each step runs once, in its own transaction, in this order; a database made before steps were
// numbered is at version 1.
const char* const kSteps[] = {
    R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  identifier TEXT PRIMARY KEY, full_name TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS devices(
  id INTEGER PRIMARY KEY, identifier TEXT NOT NULL, local_id TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '', device_name TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '', sys_version TEXT NOT NULL DEFAULT '',
  login_time INTEGER NOT NULL, last_time INTEGER NOT NULL, online INTEGER NOT NULL,
  activity INTEGER NOT NULL DEFAULT 0, UNIQUE(identifier, local_id));
CREATE TABLE IF NOT EXISTS logins(
  token TEXT PRIMARY KEY, local_id TEXT NOT NULL, device_name TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL, account TEXT, confirmed_at INTEGER, delivered INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS analytics(
  id INTEGER PRIMARY KEY AUTOINCREMENT, received_at INTEGER NOT NULL,
  measurement_id TEXT NOT NULL DEFAULT '', api_secret TEXT NOT NULL DEFAULT '', body TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS server_accounts(
  name TEXT PRIMARY KEY, password TEXT NOT NULL, created_at INTEGER NOT NULL);
)sql",
    R"sql(
CREATE TABLE replicas(id TEXT PRIMARY KEY, seen_at INTEGER NOT NULL);
CREATE TABLE stream_claims(
  id INTEGER PRIMARY KEY, replica TEXT NOT NULL, device TEXT NOT NULL, opened_at INTEGER NOT NULL);
CREATE INDEX stream_claims_device ON stream_claims(device);
CREATE INDEX devices_local_id ON devices(local_id);
CREATE INDEX logins_local_id ON logins(local_id);
)sql",
};

// The error text belongs to the connection's latest failed call, so this has to run before
// anything else uses the connection. As it never returns, next() needs no return after calling it.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Owns one prepared statement and borrows the connection. Parameters are numbered from 1, result
// columns from 0.
class SqliteStatement final : public StatementImpl {
  public:
    // Compiles only the first statement in the text, so scripts of several statements belong in
    // exec(). When compiling fails SQLite leaves stmt_ null, so the throw leaks nothing although
    // the destructor will not run.
    SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    void bindText(int index, const QString& value) override {
        const QByteArray utf8 = value.toUtf8();
        // The byte array dies when this method returns, so SQLITE_TRANSIENT makes SQLite take its
        // own copy. The length counts bytes, not characters: "é" is one QChar but two bytes.
        if (sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            fail(db_, "bind");
    }
    void bindInt64(int index, qint64 value) override {
        if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    }
    void bindNull(int index) override {
        if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
    }
    // The first call also does the work of an INSERT, UPDATE or DELETE, and returns false at once
    // unless the statement has a RETURNING row to give. Column values may be read only after a
    // true result and until the next step.
    bool next() override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    // SQL NULL reads as 0 here, so a column that may be NULL needs isNull() to tell the two apart.
    qint64 int64(int column) const override { return sqlite3_column_int64(stmt_, column); }
    QString text(int column) const override {
        // The text is fetched before its size is asked for, because fetching may convert the value
        // to UTF-8 and so change its byte count. SQL NULL gives a null pointer and becomes a null
        // QString.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
    }
    bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDatabase final : public Database {
  public:
    explicit SqliteDatabase(sqlite3* db) : db_(db) {}
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so every
    // Statement from prepare() must be destroyed before the database.
    ~SqliteDatabase() override { sqlite3_close(db_); }

    Kind kind() const override { return Kind::Sqlite; }
    Statement prepare(const char* sql) override {
        return Statement(std::make_unique<SqliteStatement>(db_, sql));
    }
    void exec(const char* sql) override {
        char* message = nullptr;
        // Runs each statement of the script in turn and stops at the first failure. Outside a
        // transaction, the statements before it keep their effect.
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // SQLite allocated the message, so it is copied and freed before the throw; thrown
            // first, it would leak.
            const std::string text = message ? message : "unknown error";
            sqlite3_free(message);
            throw StoreError(text);
        }
    }
    // Counts the rows of the latest finished INSERT, UPDATE or DELETE; a SELECT in between does
    // not reset it.
    qint64 changes() const override { return sqlite3_changes64(db_); }
    // Takes the write lock at once, so that a transaction never fails half-way for another writer.
    void begin() override { exec("BEGIN IMMEDIATE"); }

  protected:
    void prepareSchema() override {
        // The journal mode cannot be switched to WAL inside a transaction, so this comes before
        // the migration steps. With WAL, readers can go on while another connection writes.
        exec("PRAGMA journal_mode = WAL");
        migrate(kSteps);
    }
    int storedVersion() override {
        // user_version is an integer in the database file's header, and is 0 until something sets
        // it.
        auto row = prepare("PRAGMA user_version");
        return row.next() ? int(row.int64(0)) : 0;
    }
    void setStoredVersion(int version) override {
        exec(("PRAGMA user_version = " + std::to_string(version)).c_str());
    }

  private:
    sqlite3* db_;
};

} // namespace

// Returns null with *error filled when the file is missing or cannot be opened, so error must
// point to a string. With create false, a missing file gets its own message before SQLite is
// called.
std::unique_ptr<Database> Database::open(const QString& path, bool create, QString* error) {
    if (!create && !QFile::exists(path)) {
        *error = QStringLiteral("no server database at %1").arg(path);
        return nullptr;
    }
    sqlite3* db = nullptr;
    // FULLMUTEX makes SQLite serialise the calls on this connection, so that several threads can
    // share it.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db)));
        // A failed open can still leave a handle, which has to be closed. Its error message is
        // read above because closing ends its life; closing a null handle does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Set before prepared() receives the connection, so that whatever it runs already waits for
    // other processes' locks.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return prepared(std::make_unique<SqliteDatabase>(db), path, error);
}

} // namespace lingora::server
