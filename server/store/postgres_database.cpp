// The shared back end: a PostgreSQL database every replica connects to.
#include "database.h"

#include <libpq-fe.h>

#include <QByteArrayList>
#include <QLoggingCategory>

#include <vector>

Q_LOGGING_CATEGORY(lcPostgres, "voxilo.store")

namespace lingora::server {
namespace {

// Type ids of the parameters, so that the server never has to guess them from the text.
constexpr Oid kInt8Oid = 20;
constexpr Oid kTextOid = 25;

// Every statement is bounded: a store that hangs fails the call instead of holding it for ever.
constexpr const char* kConnectTimeoutSeconds = "10";
// Both limits are 10000 ms, that is 10 seconds. They belong to the session, so check() has to send
// them again after a reconnect.
constexpr const char* kSessionSettings = "SET statement_timeout = 10000; SET lock_timeout = 10000;"
                                         "SET client_min_messages = warning";

// Write transactions take this lock first, so that they run one at a time across the replicas as
// they do in SQLite; reads never wait for it.
constexpr const char* kWriteLock = "SELECT pg_advisory_xact_lock(4242420001)";

// Each step runs once, in its own transaction, in this order.
const char* const kSteps[] = {
    R"sql(
CREATE TABLE accounts(
  identifier TEXT PRIMARY KEY, full_name TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL);
CREATE TABLE devices(
  id BIGINT PRIMARY KEY, identifier TEXT NOT NULL, local_id TEXT NOT NULL,
  device_id TEXT NOT NULL DEFAULT '', device_name TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '', sys_version TEXT NOT NULL DEFAULT '',
  login_time BIGINT NOT NULL, last_time BIGINT NOT NULL, online INTEGER NOT NULL,
  activity BIGINT NOT NULL DEFAULT 0, UNIQUE(identifier, local_id));
CREATE TABLE logins(
  token TEXT PRIMARY KEY, local_id TEXT NOT NULL, device_name TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL, account TEXT, confirmed_at BIGINT, delivered INTEGER NOT NULL DEFAULT 0);
CREATE TABLE analytics(
  id BIGSERIAL PRIMARY KEY, received_at BIGINT NOT NULL,
  measurement_id TEXT NOT NULL DEFAULT '', api_secret TEXT NOT NULL DEFAULT '', body TEXT NOT NULL);
CREATE TABLE server_accounts(
  name TEXT PRIMARY KEY, password TEXT NOT NULL, created_at BIGINT NOT NULL);
)sql",
    R"sql(
CREATE TABLE replicas(id TEXT PRIMARY KEY, seen_at BIGINT NOT NULL);
CREATE TABLE stream_claims(
  id BIGSERIAL PRIMARY KEY, replica TEXT NOT NULL, device TEXT NOT NULL, opened_at BIGINT NOT NULL);
CREATE INDEX stream_claims_device ON stream_claims(device);
CREATE INDEX devices_local_id ON devices(local_id);
CREATE INDEX logins_local_id ON logins(local_id);
)sql",
};

// `?` placeholders become PostgreSQL's `$1`, `$2`, …; a `?` inside a quoted text stays.
QByteArray numberedPlaceholders(const char* sql) {
    QByteArray out;
    bool quoted = false;
    int n = 0;
    for (const char* p = sql; *p; ++p) {
        // A doubled quote inside a text flips the flag twice and so changes nothing. For example,
        // "a = ? AND b = '?' AND c = ?" becomes "a = $1 AND b = '?' AND c = $2".
        if (*p == '\'') quoted = !quoted;
        if (*p == '?' && !quoted)
            out += '$' + QByteArray::number(++n);
        else
            out += *p;
    }
    return out;
}

// libpq allocates each result, and PQclear is the only right way to release it.
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Declared early because the two classes need each other; next() is defined below both, where
// run() is known.
class PostgresDatabase;

// Collects the bound values and sends nothing until the first next(). That call fetches the whole
// result into memory, and later calls only move row_ along it. Values bound after that have no
// effect, since the query does not run again.
class PostgresStatement final : public StatementImpl {
  public:
    // The rewritten SQL is a copy, so the caller's text may be a temporary.
    PostgresStatement(PostgresDatabase& db, const char* sql) : db_(db), sql_(numberedPlaceholders(sql)) {}

    void bindText(int index, const QString& value) override { set(index, value.toUtf8(), kTextOid); }
    void bindInt64(int index, qint64 value) override { set(index, QByteArray::number(value), kInt8Oid); }
    // Type 0 leaves it to the server to infer the type of the NULL from its place in the
    // statement.
    void bindNull(int index) override { set(index, std::nullopt, 0); }
    bool next() override;
    qint64 int64(int column) const override {
        // Results arrive as text, so the number is parsed from its decimal digits. A NULL column
        // comes back as empty text and reads as 0; isNull() is needed to tell the two apart.
        return QByteArray(PQgetvalue(result_.get(), row_, column)).toLongLong();
    }
    QString text(int column) const override {
        return QString::fromUtf8(PQgetvalue(result_.get(), row_, column),
                                 PQgetlength(result_.get(), row_, column));
    }
    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column) != 0; }

  private:
    // Indexes start at 1. Binding index 3 first grows both lists to three entries, and slots 1 and
    // 2 are sent as NULL unless they are bound later. Both lists must keep the same length,
    // because run() passes them side by side with a single count.
    void set(int index, std::optional<QByteArray> value, Oid type) {
        if (index < 1 || index > 64) throw StoreError("bind: parameter index out of range");
        if (size_t(index) > values_.size()) {
            values_.resize(size_t(index));
            types_.resize(size_t(index), 0);
        }
        values_[size_t(index) - 1] = std::move(value);
        types_[size_t(index) - 1] = type;
    }

    // The statement borrows the database and must not outlive it.
    PostgresDatabase& db_;
    QByteArray sql_;
    std::vector<std::optional<QByteArray>> values_;
    std::vector<Oid> types_;
    Result result_;
    // One before the first row, so that the first next() lands on row 0.
    int row_ = -1;
};

// Owns one connection, which libpq does not allow two threads to use at the same time; the stores
// therefore hold lock() around their calls.
class PostgresDatabase final : public Database {
  public:
    explicit PostgresDatabase(PGconn* conn) : conn_(conn) {}
    ~PostgresDatabase() override { PQfinish(conn_); }

    Kind kind() const override { return Kind::Postgres; }
    Statement prepare(const char* sql) override {
        return Statement(std::make_unique<PostgresStatement>(*this, sql));
    }
    // PQexec accepts several statements separated by semicolons, which the session settings need;
    // PQexecParams in run() takes just one.
    void exec(const char* sql) override { check(Result(PQexec(conn_, sql)), "exec"); }
    // Each successful statement replaces this count, a SELECT too, so read it straight after the
    // write it concerns.
    qint64 changes() const override { return changes_; }
    void begin() override {
        // The advisory lock is tied to the transaction, so it can only be taken after BEGIN, and
        // COMMIT or ROLLBACK releases it.
        exec("BEGIN");
        try {
            exec(kWriteLock);
        } catch (const StoreError&) {
            // No Transaction object owns it yet: a lock not had in time must not leave it open.
            try {
                // A failing ROLLBACK is swallowed so that the caller gets the first error, the
                // reason the lock was not had.
                exec("ROLLBACK");
            } catch (const StoreError&) {
            }
            throw;
        }
    }

    Result run(const QByteArray& sql, const std::vector<std::optional<QByteArray>>& values,
               const std::vector<Oid>& types) {
        // These pointers borrow from values, which must stay unchanged until the call returns. A
        // null pointer is how libpq is told of an SQL NULL, as opposed to an empty text.
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        for (const auto& v : values) {
            pointers.push_back(v ? v->constData() : nullptr);
            lengths.push_back(v ? int(v->size()) : 0);
        }
        // No parameter formats and a result format of 0 mean text both ways, which int64() and
        // text() count on.
        Result result(PQexecParams(conn_, sql.constData(), int(values.size()), types.data(), pointers.data(),
                                   lengths.data(), nullptr, 0));
        return check(std::move(result), "query");
    }

  protected:
    void prepareSchema() override {
        // Sent before the transaction below, so that waiting for its write lock is already
        // bounded.
        exec(kSessionSettings);
        // Replicas starting together make the version table one at a time.
        Transaction tx(*this);
        exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
        // Must end here, since the migration steps run in transactions of their own.
        tx.commit();
        migrate(kSteps);
    }
    int storedVersion() override {
        // An empty version table gives 0, the state of a new database.
        auto row = prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        return row.next() ? int(row.int64(0)) : 0;
    }
    void setStoredVersion(int version) override {
        // Deleting first keeps a single row in the table. The pair is atomic only inside a
        // transaction.
        exec("DELETE FROM schema_version");
        prepare("INSERT INTO schema_version(version) VALUES(?)").bind(1, qint64(version)).run();
    }

  private:
    Result check(Result result, const char* what) {
        // A null result means that libpq could not even make one, and counts as a fatal error.
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            // Commands without a row count, such as BEGIN, give an empty text here, so the count
            // becomes 0.
            changes_ = QByteArray(PQcmdTuples(result.get())).toLongLong();
            return result;
        }
        // Taken before the reset below, which would replace the connection's own error text.
        const std::string message =
            std::string(what) + ": " + (result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
        if (PQstatus(conn_) == CONNECTION_BAD) {
            // The next call finds a fresh connection; this one fails.
            qCWarning(lcPostgres) << "lost the connection to the store; reconnecting";
            // The reset starts a new session: an open transaction is lost and the settings are
            // back to the server's defaults. They are sent with plain PQexec because exec() would
            // come back into check() and could throw in place of the error being reported.
            PQreset(conn_);
            if (PQstatus(conn_) == CONNECTION_OK) PQclear(PQexec(conn_, kSessionSettings));
        }
        throw StoreError(QString::fromStdString(message).trimmed().toStdString());
    }

    PGconn* conn_;
    qint64 changes_ = 0;
};

bool PostgresStatement::next() {
    // If run() throws, result_ stays empty and another next() would send the query again.
    if (!result_) {
        result_ = db_.run(sql_, values_, types_);
        row_ = -1;
    }
    // With two rows, row_ goes from -1 to 0 to 1 and then stays there, so calls past the end keep
    // returning false. A write without returned rows gives false at once, though it has run.
    if (row_ + 1 >= PQntuples(result_.get())) return false;
    ++row_;
    return true;
}

} // namespace

std::unique_ptr<Database> Database::openPostgres(const QString& url, QString* error) {
    // Kept in a variable because values points into it during the connect.
    const QByteArray target = url.toUtf8();
    // The URL comes last, so that its own settings win over these defaults.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, "voxilo-server", target.constData(), nullptr};
    // The last argument, 1, makes libpq expand dbname as a whole connection URL instead of taking
    // it for a plain database name.
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        *error = QStringLiteral("cannot connect to the store %1: %2")
                     .arg(redactedUrl(url), conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed()
                                                 : QStringLiteral("out of memory"));
        // Comes after the message is built, as it frees the connection that holds the error text;
        // a null conn is allowed.
        PQfinish(conn);
        return nullptr;
    }
    return prepared(std::make_unique<PostgresDatabase>(conn), QStringLiteral("the store ") + redactedUrl(url),
                    error);
}

} // namespace lingora::server
