// The note database: where it lives, how it is opened, created and migrated between schema versions.
#pragma once

#include "sql_database.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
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
    // throws the same AppError.
    QCoro::Task<SqlDatabase*> database();
    const QString& path() const { return path_; }

  private:
    std::unique_ptr<SqlDatabase> openAndMigrate();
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
};

} // namespace lingora
