/*
 * Splits endpoint texts into host and port; "[::1]:443" keeps its brackets in the host, so text()
 * gives back the same address.
 */
#include "endpoint.h"

namespace lingora {

std::optional<Endpoint> Endpoint::parse(const QString& text, int defaultPort) {
    QString host;
    QString rest;
    if (text.startsWith(QLatin1Char('['))) {
        const int close = text.indexOf(QLatin1Char(']'));
        if (close < 0 || close + 1 >= text.size() || text[close + 1] != QLatin1Char(':')) return std::nullopt;
        host = text.left(close + 1);
        rest = text.mid(close + 2);
    } else {
        const int colon = text.indexOf(QLatin1Char(':'));
        if (colon < 0) return std::nullopt;
        host = text.left(colon);
        rest = text.mid(colon + 1).section(QLatin1Char(':'), 0, 0);
    }
    bool ok = false;
    const int port = rest.toInt(&ok);
    // "a.b:8443:x" yields 8443, while "0", "70000" and "abc" all yield defaultPort.
    return Endpoint{host, ok && port > 0 && port < 65536 ? port : defaultPort};
}

} // namespace lingora
