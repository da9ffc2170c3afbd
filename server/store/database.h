// The server's store: one connection shared by the gRPC threads and the HTTP thread, and the
// statements run on it. Two back ends speak the same statements: SQLite in the data folder (one
// server), and PostgreSQL (replicas sharing their state). Statements are written with `?`
// placeholders in the SQL both understand; values always go in as parameters.
#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>

namespace lingora::server {

// A failed store operation; the callers turn it into an INTERNAL status or an HTTP 500.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One back end's prepared statement.
class StatementImpl {
  public:
    virtual ~StatementImpl() = default;
    virtual void bindText(int index, const QString& value) = 0;
    virtual void bindInt64(int index, qint64 value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool next() = 0;
    virtual qint64 int64(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual bool isNull(int column) const = 0;
};

class Statement {
  public:
    explicit Statement(std::unique_ptr<StatementImpl> impl) : impl_(std::move(impl)) {}
    Statement(Statement&&) = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& value) {
        impl_->bindText(index, value);
        return *this;
    }
    Statement& bind(int index, qint64 value) {
        impl_->bindInt64(index, value);
        return *this;
    }
    Statement& bindNull(int index) {
        impl_->bindNull(index);
        return *this;
    }

    // Advances to the next row; false when the statement is done.
    bool next() { return impl_->next(); }
    // Runs a statement that returns no rows.
    void run() {
        while (next()) {
        }
    }

    qint64 int64(int column) const { return impl_->int64(column); }
    QString text(int column) const { return impl_->text(column); }
    bool isNull(int column) const { return impl_->isNull(column); }

  private:
    std::unique_ptr<StatementImpl> impl_;
};

class Database {
  public:
    enum class Kind { Sqlite, Postgres };

    // Opens (creating when asked) the SQLite file in WAL mode with a busy time-out, so the confirm
    // command can write while the server runs.
    static std::unique_ptr<Database> open(const QString& path, bool create, QString* error);
    // Connects to a PostgreSQL database named by a postgresql:// URL.
    static std::unique_ptr<Database> openPostgres(const QString& url, QString* error);
    // `store` a postgresql:// URL, or empty for voxilo.db in the data folder.
    static std::unique_ptr<Database> openStore(const QString& store, const QString& dataDir, bool create,
                                               QString* error);
    static bool isPostgresUrl(const QString& store);
    // The URL without its password, for logs and error messages.
    static QString redactedUrl(const QString& url);

    virtual ~Database() = default;

    // Everything that touches the connection runs under this lock.
    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    virtual Kind kind() const = 0;
    virtual Statement prepare(const char* sql) = 0;
    virtual void exec(const char* sql) = 0;
    // Rows changed by the last statement.
    virtual qint64 changes() const = 0;
    // A write transaction: one at a time across every process sharing the store.
    virtual void begin() = 0;
    // The schema version and the steps that bring it up to date, each in its own transaction.
    int schemaVersion();

  protected:
    Database() = default;
    // A back end just connected, once its schema is brought up to date (prepareSchema()); nothing,
    // with "cannot prepare <where>: <why>" in *error, when that fails.
    static std::unique_ptr<Database> prepared(std::unique_ptr<Database> db, const QString& where,
                                              QString* error);
    virtual void prepareSchema() = 0;
    // Runs the steps above the stored version (steps[0] brings version 0 to 1), each in its own
    // transaction.
    void migrate(std::span<const char* const> steps);
    virtual int storedVersion() = 0;
    virtual void setStoredVersion(int version) = 0;

  private:
    std::mutex mutex_;
};

// begin() … COMMIT, rolled back when left by an exception.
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
