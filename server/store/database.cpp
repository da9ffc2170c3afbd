#include "database.h"

#include <QFile>

#include <sqlite3.h>

namespace lingora::server {
namespace {

constexpr int kBusyTimeoutMs = 5000;

const char* const kSchema = R"sql(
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
PRAGMA user_version = 1;
)sql";

QString lastError(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
}

} // namespace

Statement::Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    if (sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

bool Statement::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
}

void Statement::run() {
    while (next()) {
    }
}

qint64 Statement::int64(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QString Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(stmt_, column)) : QString();
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::unique_ptr<Database> Database::open(const QString& path, bool create, QString* error) {
    if (!create && !QFile::exists(path)) {
        *error = QStringLiteral("no server database at %1").arg(path);
        return nullptr;
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, lastError(db));
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::unique_ptr<Database> out(new Database(db));
    try {
        out->exec("PRAGMA journal_mode = WAL");
        out->createSchema();
    } catch (const StoreError& e) {
        *error = QStringLiteral("cannot prepare %1: %2").arg(path, QString::fromUtf8(e.what()));
        return nullptr;
    }
    return out;
}

Database::~Database() {
    sqlite3_close(db_);
}

void Database::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw StoreError(text);
    }
}

qint64 Database::changes() const {
    return sqlite3_changes(db_);
}

void Database::createSchema() {
    Transaction tx(*this);
    exec(kSchema);
    tx.commit();
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec("ROLLBACK");
        } catch (const StoreError&) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    done_ = true;
}

} // namespace lingora::server
