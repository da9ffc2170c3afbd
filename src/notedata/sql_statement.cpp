/*
 * Runs one prepared SQLite statement: the constructor compiles it, bind() fills the parameters,
 * next() steps, and row() or the typed readers take values from the current row. A further run
 * with new values goes through reset() first, because SQLite refuses to bind to a statement that
 * has been stepped. SQLite's failures leave as SqlError through fail().
 */
#include "sql_statement.h"

#include "app_error.h"
#include "sql_database.h"

#include <sqlite3.h>

namespace lingora {

SqlStatement::SqlStatement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray text = sql.toUtf8();
    // When this throws, the destructor does not run, but SQLite leaves stmt_ null on a failed
    // compile, so there is nothing to finalize.
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr) != SQLITE_OK) fail();
    for (int i = 0; i < sqlite3_column_count(stmt_); ++i)
        names_ << QString::fromUtf8(sqlite3_column_name(stmt_, i));
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(stmt_);
}

// Reads the connection's most recent error, so it has to be called before another SQLite call on
// the same connection replaces it.
void SqlStatement::fail() const {
    throw SqlError(QStringLiteral("Error: ") + QString::fromUtf8(sqlite3_errmsg(db_)),
                   sqlite3_extended_errcode(db_), sqlite3_system_errno(db_));
}

void SqlStatement::bind(const QVariantList& params) {
    // Nothing may keep pointing into bytes that are about to be released.
    sqlite3_clear_bindings(stmt_);
    bound_.clear();
    // SQLite numbers parameters from 1, so params[0] goes to parameter 1. Parameters beyond the
    // list stay null; a value too many is a range error and throws.
    for (int i = 0; i < params.size(); ++i)
        bindOne(i + 1, params[i]);
}

bool SqlStatement::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
}

QVariantMap SqlStatement::row() const {
    QVariantMap row;
    // Columns that share a name share one map entry, and the last of them wins.
    for (int i = 0; i < names_.size(); ++i)
        row.insert(names_[i], column(i));
    return row;
}

const std::vector<int>& SqlStatement::positions(std::initializer_list<QLatin1StringView> names) const {
    // For columns id and title, asking for title and note gives {1, -1}. Later calls return this
    // result whatever names they pass.
    if (positions_.empty()) {
        for (const QLatin1StringView name : names)
            positions_.push_back(int(names_.indexOf(name)));
    }
    return positions_;
}

std::optional<qint64> SqlStatement::integerAt(int i) const {
    // The sign test lets a -1 from positions() pass as absent. The type test keeps SQLite from
    // converting, which would turn the text "12" into the number 12.
    if (i < 0 || sqlite3_column_type(stmt_, i) != SQLITE_INTEGER) return std::nullopt;
    return qint64(sqlite3_column_int64(stmt_, i));
}

std::optional<QString> SqlStatement::textAt(int i) const {
    if (i < 0 || sqlite3_column_type(stmt_, i) != SQLITE_TEXT) return std::nullopt;
    // The text is fetched before its length, so that the byte count belongs to the UTF-8 form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, i));
}

std::optional<QByteArrayView> SqlStatement::utf8At(int i) const {
    if (i < 0 || sqlite3_column_type(stmt_, i) != SQLITE_TEXT) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return QByteArrayView(text, sqlite3_column_bytes(stmt_, i));
}

void SqlStatement::reset() {
    // The result is ignored because it only repeats an error of the last step, which next() has
    // already thrown. Bindings are cleared before bound_ releases the bytes they point to.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bound_.clear();
}

QVariant SqlStatement::column(int i) const {
    switch (sqlite3_column_type(stmt_, i)) {
    case SQLITE_INTEGER:
        return qint64(sqlite3_column_int64(stmt_, i));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt_, i);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt_, i));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
        return QByteArray(data, sqlite3_column_bytes(stmt_, i));
    }
    default:
        return QVariant();
    }
}

void SqlStatement::bindOne(int index, const QVariant& value) {
    int rc = SQLITE_OK;
    // A null variant has no usable type and is bound as SQL null. In Qt 6 a null QString is not a
    // null variant, so it is stored as empty text.
    switch (value.isNull() ? QMetaType::UnknownType : value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        rc = sqlite3_bind_null(stmt_, index);
        break;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        rc = sqlite3_bind_int64(stmt_, index, value.toLongLong());
        break;
    case QMetaType::Double:
        rc = sqlite3_bind_double(stmt_, index, value.toDouble());
        break;
    case QMetaType::QString: {
        // SQLITE_STATIC makes SQLite read these bytes in place, so bound_ keeps them alive. When
        // the list grows, the QByteArray objects move but their character data does not.
        const QByteArray& text = bound_.emplace_back(value.toString().toUtf8());
        rc = sqlite3_bind_text64(stmt_, index, text.constData(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray& data = bound_.emplace_back(value.toByteArray());
        rc = sqlite3_bind_blob64(stmt_, index, data.constData(), data.size(), SQLITE_STATIC);
        break;
    }
    default:
        throw AppError(QStringLiteral("Error: cannot store a value of type %1").arg(value.typeName()));
    }
    if (rc != SQLITE_OK) fail();
}

} // namespace lingora
