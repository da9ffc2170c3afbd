// A prepared statement of a SqlDatabase: bound parameters in, rows out, reusable after reset().
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lingora {

class SqlStatement {
  public:
    // Throws AppError when the text does not compile.
    SqlStatement(sqlite3* db, const QString& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds the values to the parameters in order; throws AppError for a type SQLite cannot hold.
    void bind(const QVariantList& params);
    // Steps to the next row: true while there is one. Throws AppError on an error.
    bool next();
    // The current row. A value keeps the type SQLite stored it with: integer as qint64, real as
    // double, text as QString, blob as QByteArray, null as an invalid QVariant.
    QVariantMap row() const;
    // The positions of the named columns in the result, -1 for a name it lacks. Worked out on the
    // first call and kept: a statement is read by one record type, with the same names each row.
    const std::vector<int>& positions(std::initializer_list<QLatin1StringView> names) const;
    // Typed reads of the current row at a position from positions(): a value only when SQLite holds
    // it with that type (an absent column, a null or another type gives nothing).
    std::optional<qint64> integerAt(int i) const;
    std::optional<QString> textAt(int i) const;
    // A text value's UTF-8 bytes as stored, not decoded; valid until the next step or reset.
    std::optional<QByteArrayView> utf8At(int i) const;
    // Ready to run again with new parameters.
    void reset();

  private:
    QVariant column(int i) const;
    void bindOne(int index, const QVariant& value);
    [[noreturn]] void fail() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QStringList names_;
    mutable std::vector<int> positions_;
    // The bytes of bound text and blobs: SQLite reads them in place until the next bind or reset,
    // so a transcript of megabytes is not copied once more.
    QList<QByteArray> bound_;
};

} // namespace lingora
