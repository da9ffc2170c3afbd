// One measured recognition line.
#pragma once

#include <QString>

namespace lingora {

struct LineResult {
    // Also the initial latency, so a result that was never filled in reads as unreachable.
    static constexpr int unreachable = 9999;
    QString endpoint;
    int latency = unreachable; // milliseconds
    QString protocol = QStringLiteral("N/A");

    // With latency 42 the middle part reads "Latency: 42ms".
    QString text() const {
        return QStringLiteral("Endpoint: %1, Latency: %2ms, Protocol: %3")
            .arg(endpoint)
            .arg(latency)
            .arg(protocol);
    }
};

} // namespace lingora
