/*
 * Holds what both back ends share: choosing one from the store setting, hiding passwords in URLs,
 * and bringing the schema up to date. migrate() runs each step inside a Transaction, whose
 * destructor rolls back whatever was not committed.
 */
#include "database.h"

#include <QDir>
#include <QUrl>

namespace lingora::server {

bool Database::isPostgresUrl(const QString& store) {
    return store.startsWith(QLatin1String("postgresql://")) || store.startsWith(QLatin1String("postgres://"));
}

QString Database::redactedUrl(const QString& url) {
    const QUrl parsed(url);
    // The password cannot be located in a URL that does not parse, so none of its text is shown.
    if (!parsed.isValid()) return QStringLiteral("(an unreadable PostgreSQL URL)");
    QUrl shown = parsed.adjusted(QUrl::RemovePassword);
    // libpq also takes the password as a query item.
    QString query = shown.query();
    // For example "user=a&password=b" becomes "user=a&password=***".
    if (query.contains(QLatin1String("password="))) {
        QStringList items = query.split(QLatin1Char('&'));
        for (QString& item : items) {
            if (item.startsWith(QLatin1String("password="))) item = QStringLiteral("password=***");
        }
        shown.setQuery(items.join(QLatin1Char('&')));
    }
    return shown.toString();
}

std::unique_ptr<Database> Database::openStore(const QString& store, const QString& dataDir, bool create,
                                              QString* error) {
    if (store.isEmpty()) return open(QDir(dataDir).filePath(QStringLiteral("voxilo.db")), create, error);
    if (isPostgresUrl(store)) return openPostgres(store, error);
    *error = QStringLiteral("the store must be a postgresql:// URL (or left out for the data folder's SQLite "
                            "file)");
    return nullptr;
}

int Database::schemaVersion() {
    // The mutex is not recursive, so a caller already holding lock() would block here for good.
    auto guard = lock();
    return storedVersion();
}

std::unique_ptr<Database> Database::prepared(std::unique_ptr<Database> db, const QString& where,
                                             QString* error) {
    try {
        db->prepareSchema();
    } catch (const StoreError& e) {
        *error = QStringLiteral("cannot prepare %1: %2").arg(where, QString::fromUtf8(e.what()));
        return nullptr;
    }
    return db;
}

void Database::migrate(std::span<const char* const> steps) {
    // With version 2 stored and four steps, steps[2] and steps[3] run.
    for (int version = storedVersion(); version < int(steps.size()); ++version) {
        Transaction tx(*this);
        // Another replica may have taken this step while this one waited for the transaction.
        if (storedVersion() > version) continue;
        exec(steps[version]);
        // Committed together with the step, so a failed step leaves the old version and is tried
        // again next time.
        setStoredVersion(version + 1);
        tx.commit();
    }
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.begin();
}

Transaction::~Transaction() {
    if (!done_) {
        // This may run while an exception is unwinding, and a second one leaving the destructor
        // would end the process.
        try {
            db_.exec("ROLLBACK");
        } catch (const StoreError&) {
        }
    }
}

void Transaction::commit() {
    db_.exec("COMMIT");
    // Set only once COMMIT has succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

} // namespace lingora::server
