// The note database: where it lives, how it is opened, created and migrated between schema versions.
#pragma once

#include "sql_database.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <exception>
#include <functional>
#include <map>
#include <memory>

namespace lingora {

// Schema version → the statements that bring a database from the previous version to it.
using Migrations = std::map<int, QStringList>;

class DatabaseManager {
  public:
    static constexpr int schemaVersion = 1;
    static const Migrations& migrations();
    // note.db in the user's Documents folder.
    static QString defaultPath();

    // The single instance of the process; Runtime::reset() drops it.
    static DatabaseManager& instance();

    DatabaseManager(QString path, int targetVersion, Migrations migrations);
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // The open database, opened on first use. A failed opening stays recorded: every later call
    // throws the same AppError. A database that cannot be written (a read-only folder, a full
    // disk) is opened for reading only: readOnlyReason() then says why, and writes are refused.
    QCoro::Task<SqlDatabase*> database();
    const QString& path() const { return path_; }

    // Why the notes can only be read ("笔记文件夹只读", "磁盘空间不足", or SQLite's text); empty
    // while the database can be written.
    const QString& readOnlyReason() const { return readOnlyReason_; }
    // How another connection that only reads (a worker's) opens the notes: the file, or a copy of
    // it, and whether it is read as immutable (see SqlDatabase::openReadOnly).
    const QString& readerPath() const { return readerPath_; }
    bool readerImmutable() const { return readerImmutable_; }
    // Runs a write on the open database. Refuses with a clear error while the database is
    // read-only; when the disk is full, frees the reserve and runs it once more.
    void write(const std::function<void()>& fn);

    // Room kept next to the database while it is writable, given up when the disk is full so that
    // a session's transcript can still be saved and the notes opened.
    static constexpr qint64 reserveBytes = 8 * 1024 * 1024;
    QString reservePath() const { return path_ + QStringLiteral("-reserve"); }
    // Deletes the reserve; false when there was none.
    bool releaseReserve();

  private:
    std::unique_ptr<SqlDatabase> openAndMigrate();
    std::unique_ptr<SqlDatabase> openWritable();
    std::unique_ptr<SqlDatabase> openForReading(const SqlError& cause);
    void ensureReserve();
    void ensureListIndex(SqlDatabase& db);
    void onCreate(SqlDatabase& db, int version);
    void onUpgrade(SqlDatabase& db, int from, int to);
    [[noreturn]] void onDowngrade(int from, int to);
    [[noreturn]] void onInvalidVersion(int version);
    void runStep(SqlDatabase& db, int step);

    QString path_;
    int targetVersion_;
    Migrations migrations_;
    std::unique_ptr<SqlDatabase> db_;
    std::exception_ptr failure_;
    QString readOnlyReason_;
    // Where readers open the database: the file itself, or a copy taken when its write-ahead log
    // could not be read in place.
    QString readerPath_;
    bool readerImmutable_ = false;
    std::unique_ptr<QTemporaryDir> snapshot_;
};

} // namespace lingora
