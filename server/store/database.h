// One SQLite connection shared by the gRPC threads and the HTTP thread, and the statements run on it.
#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace lingora::server {

// A failed SQLite operation; the callers turn it into an INTERNAL status or an HTTP 500.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Statement {
  public:
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& value);
    Statement& bind(int index, qint64 value);
    Statement& bindNull(int index);

    // Advances to the next row; false when the statement is done.
    bool next();
    // Runs a statement that returns no rows.
    void run();

    qint64 int64(int column) const;
    QString text(int column) const;
    bool isNull(int column) const;

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Database {
  public:
    // Opens (creating when asked) the file in WAL mode with a busy time-out, so the confirm command
    // can write while the server runs.
    static std::unique_ptr<Database> open(const QString& path, bool create, QString* error);
    ~Database();

    // Everything that touches the connection runs under this lock.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    Statement prepare(const char* sql) { return Statement(db_, sql); }
    void exec(const char* sql);
    qint64 changes() const;

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    void createSchema();

    sqlite3* db_;
    std::mutex mutex_;
};

// BEGIN IMMEDIATE … COMMIT, rolled back when left by an exception.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();

  private:
    Database& db_;
    bool done_ = false;
};

} // namespace lingora::server
