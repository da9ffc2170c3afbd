#include "sql_database.h"

#include "app_error.h"

#include <QUrl>

#include <sqlite3.h>

#include <cerrno>

namespace lingora {

namespace {
constexpr int busyTimeoutMs = 5000;
}

bool SqlError::diskFull() const {
    return (code_ & 0xff) == SQLITE_FULL || systemErrno_ == ENOSPC || systemErrno_ == EDQUOT;
}

bool SqlError::cannotWrite() const {
    switch (code_ & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

std::unique_ptr<SqlDatabase> SqlDatabase::open(const QString& path) {
    return openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::unique_ptr<SqlDatabase> SqlDatabase::openReadOnly(const QString& path, bool immutable) {
    if (!immutable) return openWith(path, SQLITE_OPEN_READONLY);
    // Only a URI can say "immutable"; the path is percent-encoded so that no character of it is
    // read as part of the query.
    const QString uri =
        QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro&immutable=1");
    return openWith(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}

std::unique_ptr<SqlDatabase> SqlDatabase::openWith(const QString& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const int systemErrno = db ? sqlite3_system_errno(db) : 0;
        sqlite3_close(db);
        throw SqlError(QStringLiteral("Error: ") + message + QStringLiteral(": ") + path, code, systemErrno);
    }
    sqlite3_extended_result_codes(db, 1);
    // Another process (the command-line tool) may hold the write lock for a moment.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return std::unique_ptr<SqlDatabase>(new SqlDatabase(db));
}

SqlDatabase::~SqlDatabase() {
    sqlite3_close_v2(db_);
}

QList<QVariantMap> SqlDatabase::query(const QString& sql, const QVariantList& params) {
    SqlStatement stmt(db_, sql);
    stmt.bind(params);
    QList<QVariantMap> rows;
    while (stmt.next())
        rows.append(stmt.row());
    return rows;
}

int SqlDatabase::execute(const QString& sql, const QVariantList& params) {
    SqlStatement stmt(db_, sql);
    stmt.bind(params);
    while (stmt.next()) {
    }
    return sqlite3_changes(db_);
}

void SqlDatabase::releaseMemory() {
    sqlite3_db_release_memory(db_);
}

qint64 SqlDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

void SqlDatabase::transaction(const std::function<void()>& fn, Lock lock) {
    if (!sqlite3_get_autocommit(db_)) return fn();
    execute(lock == Lock::Immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN DEFERRED"));
    try {
        fn();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // A failed COMMIT may already have ended the transaction.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

int SqlDatabase::userVersion() {
    const QList<QVariantMap> rows = query(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("user_version")).toInt();
}

void SqlDatabase::setUserVersion(int version) {
    // PRAGMA takes no bound parameters; the version is an integer from the schema, never user input.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

QString SqlDatabase::enableWriteAheadLog() {
    // Transcripts run to many kilobytes; larger pages mean shorter overflow chains when a list is
    // read. This only takes effect on a file that has no tables yet, and is ignored otherwise.
    execute(QStringLiteral("PRAGMA page_size = 8192"));
    const QList<QVariantMap> rows = query(QStringLiteral("PRAGMA journal_mode = WAL"));
    // FULL makes every commit durable against power loss, not only against a crash of the process.
    execute(QStringLiteral("PRAGMA synchronous = FULL"));
    return rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("journal_mode")).toString();
}

} // namespace lingora
