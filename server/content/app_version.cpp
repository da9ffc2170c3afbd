/*
 * Decides whether an offered application version is later than the installed one, by version
 * number first and by build number on a tie.
 */
#include "app_version.h"

#include <QVersionNumber>

namespace lingora::server {
namespace {

struct Parsed {
    QVersionNumber version;
    qint64 build = -1;
};

Parsed parse(const QString& text) {
    Parsed p;
    p.version = QVersionNumber::fromString(text.section(QLatin1Char(':'), 0, 0).trimmed());
    bool ok = false;
    const qint64 build = text.section(QLatin1Char(':'), 1, 1).trimmed().toLongLong(&ok);
    if (ok) p.build = build;
    return p;
}

} // namespace

bool isNewerVersion(const QString& offered, const QString& installed) {
    const Parsed a = parse(offered);
    const Parsed b = parse(installed);
    if (a.version.isNull()) return false;
    if (b.version.isNull()) return true;
    const int order = QVersionNumber::compare(a.version, b.version);
    if (order != 0) return order > 0;
    // "1.2.0:7" is newer than "1.2.0:6", but a missing build is -1, so neither of "1.2.0" and
    // "1.2.0:7" is newer than the other.
    return a.build >= 0 && b.build >= 0 && a.build > b.build;
}

} // namespace lingora::server
