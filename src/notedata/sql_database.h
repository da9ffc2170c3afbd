// One open SQLite connection. Every statement is prepared and takes its values as bound parameters.
#pragma once

#include "app_error.h"
#include "sql_statement.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

struct sqlite3;

namespace lingora {

// A failure reported by SQLite, with its codes: callers tell a full disk or an unwritable file from
// other errors by them.
class SqlError : public AppError {
  public:
    SqlError(QString text, int code, int systemErrno)
        : AppError(std::move(text)), code_(code), systemErrno_(systemErrno) {}
    // The extended result code and the operating system's errno of the failing call (0 if none).
    int code() const { return code_; }
    int systemErrno() const { return systemErrno_; }
    // The file system had no room for what SQLite had to write.
    bool diskFull() const;
    // The file could not be opened or written for reading only: a read-only folder or file
    // system, missing permissions, no room for the side files.
    bool cannotWrite() const;

  private:
    int code_;
    int systemErrno_;
};

class SqlDatabase {
  public:
    // Opens the file, creating it when missing. Throws AppError.
    static std::unique_ptr<SqlDatabase> open(const QString& path);
    // A second connection that only reads (a worker's); the file must exist. An immutable file is
    // read without its side files (no write-ahead log, no shared-memory index, no locks), which
    // works where nothing may be created next to it; only for a file nobody writes meanwhile.
    static std::unique_ptr<SqlDatabase> openReadOnly(const QString& path, bool immutable = false);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    std::unique_ptr<SqlStatement> prepare(const QString& sql) {
        return std::make_unique<SqlStatement>(db_, sql);
    }
    // The rows of one statement (see SqlStatement::row()).
    QList<QVariantMap> query(const QString& sql, const QVariantList& params = {});
    // Runs one statement to its end; returns the number of rows it changed.
    int execute(const QString& sql, const QVariantList& params = {});
    qint64 lastInsertRowId() const;

    // Frees the connection's cached pages that no statement is using.
    void releaseMemory();

    // Immediate takes the write lock at the start; Deferred reads one consistent snapshot.
    enum class Lock { Immediate, Deferred };
    // Runs fn between BEGIN and COMMIT, or as part of the transaction already open; rolls back and
    // rethrows when fn throws.
    void transaction(const std::function<void()>& fn, Lock lock = Lock::Immediate);

    int userVersion();
    void setUserVersion(int version);
    // Returns the journal mode now in effect ("wal" unless the file system refuses it).
    QString enableWriteAheadLog();

  private:
    static std::unique_ptr<SqlDatabase> openWith(const QString& path, int flags);
    explicit SqlDatabase(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

} // namespace lingora
