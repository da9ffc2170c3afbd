/*
 * Builds the SQL that writes one record, with one ? per column in the given order.
 */
#include "base_provider.h"

namespace lingora::detail {

// Columns id and title need three values: one for each column, then the id again for WHERE.
QString updateStatement(const QString& table, const QStringList& columns) {
    QStringList assignments;
    for (const QString& c : columns)
        assignments << c + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, assignments.join(QStringLiteral(", ")));
}

QString insertOrReplaceStatement(const QString& table, const QStringList& columns) {
    const QStringList marks(columns.size(), QStringLiteral("?"));
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
        .arg(table, columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

} // namespace lingora::detail
