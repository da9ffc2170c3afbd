// Generic access to one table of the note database, for a record type T with
// QVariantMap T::toJson() const and static T T::fromRow(const SqlStatement&).
#pragma once

#include "app_error.h"
#include "background.h"
#include "database_manager.h"
#include "logging.h"
#include "note.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace lingora {

namespace detail {
// Statement texts from the table and the record's keys (names from code, never from values);
// the values are bound in the order of the keys.
QString updateStatement(const QString& table, const QStringList& columns);
QString insertOrReplaceStatement(const QString& table, const QStringList& columns);
} // namespace detail

template <typename T> class BaseProvider {
  public:
    explicit BaseProvider(QString table) : table_(std::move(table)) {}
    virtual ~BaseProvider() = default;

    // Every row, newest first.
    QCoro::Task<QList<T>> getAll() {
        SqlDatabase* db = co_await database();
        QList<T> records;
        // Sorting whole rows would drag every transcript through SQLite's sorter: sort the ids only,
        // then read the table in storage order and put each row in its place, all in one snapshot.
        db->transaction(
            [&] {
                QHash<qint64, qsizetype> place;
                const auto order =
                    db->prepare(QStringLiteral("SELECT id FROM %1 ORDER BY create_at DESC").arg(table_));
                while (order->next())
                    place.insert(order->integerAt(0).value_or(0), place.size());
                records.resize(place.size());
                const auto rows = db->prepare(QStringLiteral("SELECT * FROM %1").arg(table_));
                TextArena arena;
                while (rows->next()) {
                    T record = T::fromRow(*rows, &arena);
                    const auto it = place.constFind(record.id.value_or(0));
                    if (it != place.cend()) records[*it] = std::move(record);
                }
            },
            SqlDatabase::Lock::Deferred);
        co_return records;
    }

    // Every row, newest first, reading only the named columns (names from code); the record's other
    // fields stay absent. For lists that show none of the large columns.
    QCoro::Task<QList<T>> getAllColumns(QStringList columns) {
        co_await database(); // opened (and migrated) on the event loop, once
        const QString sql = QStringLiteral("SELECT %1 FROM %2 ORDER BY create_at DESC")
                                .arg(columns.join(QStringLiteral(", ")), table_);
        // Where and how readers open the file is the manager's to say; it is read here, on the event loop.
        const QString path = DatabaseManager::instance().readerPath();
        const bool immutable = DatabaseManager::instance().readerImmutable();
        // Read on a worker with a connection of its own, so that a list of thousands of notes never
        // holds the event loop up; write-ahead logging lets it read beside the main connection.
        co_return co_await onWorker<QList<T>>([path, immutable, sql, table = table_] {
            const auto db = SqlDatabase::openReadOnly(path, immutable);
            QList<T> records;
            // Room for every row at once: growing a list of thousands of records step by step
            // costs more than reading them. The highest id bounds the count without a scan.
            const auto highest = db->prepare(QStringLiteral("SELECT max(id) FROM %1").arg(table));
            if (highest->next())
                records.reserve(
                    qsizetype(std::clamp<qint64>(highest->integerAt(0).value_or(0), 0, maxReserved)));
            const auto rows = db->prepare(sql);
            while (rows->next())
                records.append(T::fromRow(*rows));
            return records;
        });
    }

    // The row whose id equals id, reading only the named columns (names from code).
    QCoro::Task<std::optional<T>> getColumnsById(qint64 id, QStringList columns) {
        SqlDatabase* db = co_await database();
        co_return firstRow(*db->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?")
                                            .arg(columns.join(QStringLiteral(", ")), table_)),
                           id);
    }

    QCoro::Task<std::optional<T>> getById(qint64 id) {
        SqlDatabase* db = co_await database();
        co_return firstRow(*db->prepare(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table_)), id);
    }

    // Writes every field of t to the row with t's id; returns the number of rows changed.
    // Throws AppError when t has no id.
    QCoro::Task<int> update(std::optional<T> t) {
        if (!t) {
            qCInfo(lcNotes) << "update t is null";
            co_return 0;
        }
        const QVariantMap json = t->toJson();
        const QVariant id = json.value(QStringLiteral("id"));
        if (id.isNull())
            throw AppError(
                QStringLiteral("Update failed: Cannot find 'id' in toJson result. Make sure your model's "
                               "toJson() includes the 'id' field."));
        SqlDatabase* db = co_await database();
        QVariantList params = json.values();
        params.append(id);
        int changed = 0;
        DatabaseManager::instance().write(
            [&] { changed = db->execute(detail::updateStatement(table_, json.keys()), params); });
        co_return changed;
    }

    // Deletes the row with that id; returns the number of rows deleted.
    QCoro::Task<int> remove(std::optional<qint64> id) {
        if (!id) {
            qCInfo(lcNotes) << "delete id is null";
            co_return 0;
        }
        SqlDatabase* db = co_await database();
        int removed = 0;
        DatabaseManager::instance().write(
            [&] { removed = db->execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table_), {*id}); });
        co_return removed;
    }

  protected:
    QCoro::Task<SqlDatabase*> database() { return DatabaseManager::instance().database(); }
    const QString& table() const { return table_; }

  private:
    static constexpr qint64 maxReserved = 100'000;

    static std::optional<T> firstRow(SqlStatement& statement, qint64 id) {
        statement.bind({id});
        if (!statement.next()) return std::nullopt;
        return T::fromRow(statement);
    }

    QString table_;
};

} // namespace lingora
