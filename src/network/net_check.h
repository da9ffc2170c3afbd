// The measurements of the network check page: one TCP connection per line, and the best line.
#pragma once

#include "latency_service.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QStringList>

#include <functional>
#include <optional>

namespace lingora::NetCheck {

constexpr qint64 tcpTimeoutMs = 2000;

// Milliseconds to open (and close at once) a TCP connection to host:port; -1 on any failure,
// a missing port part included. A port that is not a number counts as 0.
QCoro::Task<int> measureTcpLatency(QString endpoint,
                                   LatencyService::TcpConnect connect = LatencyService::realTcpConnect);

using Measure = std::function<QCoro::Task<int>(QString endpoint)>;

struct BestLine {
    QString line;
    int latencyMs = 0;
};
// Every line measured at once; the fastest of those that answered (the first of equals), or
// nothing when none did.
QCoro::Task<std::optional<BestLine>> balancedChannelSelection(QStringList lines, Measure measure);

} // namespace lingora::NetCheck
