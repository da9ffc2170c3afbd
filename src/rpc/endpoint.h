// "host:port" texts as the endpoint lists hold them.
#pragma once

#include <QString>

#include <optional>

namespace lingora {

struct Endpoint {
    QString host;
    int port = 0;
    QString text() const { return host + QLatin1Char(':') + QString::number(port); }

    // Splits at the first ":"; a port that is not a number becomes defaultPort. Nothing when there
    // is no ":" at all. (An IPv6 literal is written in brackets: "[::1]:443".)
    static std::optional<Endpoint> parse(const QString& text, int defaultPort);
};

} // namespace lingora
