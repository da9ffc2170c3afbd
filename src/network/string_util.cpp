/*
 * Masks a server address for display, working on the part before the first colon.
 */
#include "string_util.h"

#include <QStringList>

namespace lingora::StringUtil {

QString maskHost(const std::optional<QString>& endpoint) {
    if (!endpoint) return QStringLiteral("***");
    const QString host = endpoint->section(QLatin1Char(':'), 0, 0);
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() == 4) return parts[0] + QStringLiteral(".*.*.") + parts[3];
    if (host.size() <= 6) return QStringLiteral("Node-***:");
    // At least 7 characters remain here, so the two ends cannot overlap: abcdefg gives abc****efg.
    return host.left(3) + QStringLiteral("****") + host.right(3);
}

} // namespace lingora::StringUtil
