// A prepared statement of a SqlDatabase: bound parameters in, rows out, reusable after reset().
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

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
    // Ready to run again with new parameters.
    void reset();

  private:
    QVariant column(int i) const;
    void bindOne(int index, const QVariant& value);
    [[noreturn]] void fail() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    QStringList names_;
    // The bytes of bound text and blobs: SQLite reads them in place until the next bind or reset,
    // so a transcript of megabytes is not copied once more.
    QList<QByteArray> bound_;
};

} // namespace lingora
