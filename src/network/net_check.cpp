/*
 * Times one TCP connection per line and picks the quickest line. measureTcpLatency turns every
 * failure into -1, and balancedChannelSelection starts all the measurements together, gathers them
 * in one shared list by line index and then scans that list. The measuring function is passed in,
 * so the selection relies only on its convention that positive means answered.
 */
#include "net_check.h"

#include "app_error.h"
#include "async.h"
#include "logging.h"

#include <algorithm>

namespace lingora::NetCheck {

namespace {
// Whole milliseconds since startUs, rounded up: a connection made in under a millisecond (loopback)
// still counts as made, where 0 would read as no answer.
int elapsedMsSince(qint64 startUs) {
    const qint64 us = Runtime::clock().nowUs() - startUs;
    // Worked through: 1 us gives (1 + 999) / 1000 = 1 and 1001 us gives 2; 0 us gives 0, which max
    // lifts to 1.
    return int(std::max<qint64>(1, (us + 999) / 1000));
}
} // namespace

QCoro::Task<int> measureTcpLatency(QString endpoint, LatencyService::TcpConnect connect) {
    const qint64 startUs = Runtime::clock().nowUs();
    const QStringList parts = endpoint.split(QLatin1Char(':'));
    QString failure;
    if (parts.size() < 2) {
        failure = QStringLiteral("no port");
    } else {
        const QString host = parts[0];
        const int port = parts[1].toInt(); // 0 when not a number
        auto connected = co_await settle(connect(host, port, tcpTimeoutMs));
        if (connected.error)
            failure = connected.errorText();
        else if (!*connected.value)
            failure = QStringLiteral("connect failed or timed out");
        else {
            const int ms = elapsedMsSince(startUs);
            qCInfo(lcNetwork).noquote()
                << QStringLiteral("measure %1:%2 -> %3ms").arg(host).arg(port).arg(ms);
            co_return ms;
        }
    }
    qCInfo(lcNetwork).noquote()
        << QStringLiteral("Error measure %1: %2 ->%3ms").arg(endpoint, failure).arg(elapsedMsSince(startUs));
    co_return -1;
}

namespace {
// The parameters are taken by value so that the coroutine's frame keeps the task and the list
// alive while suspended. Each task writes only its own index, so the lines may finish in any
// order.
QCoro::Task<void> collect(QCoro::Task<int> task, std::shared_ptr<QList<int>> out, int index) {
    (*out)[index] = co_await task;
}
} // namespace

QCoro::Task<std::optional<BestLine>> balancedChannelSelection(QStringList lines, Measure measure) {
    auto results = std::make_shared<QList<int>>(lines.size(), -1);
    std::vector<QCoro::Task<void>> all;
    for (int i = 0; i < lines.size(); ++i)
        all.push_back(collect(measure(lines[i]), results, i));
    // A measurement that throws leaves its slot at -1, and settle keeps the error from ending the
    // selection.
    co_await settle(whenAll(std::move(all)));
    std::optional<BestLine> best;
    for (int i = 0; i < lines.size(); ++i) {
        const int ms = results->at(i);
        // Results of -1, 40, 25, 25 choose index 2: -1 fails the first test, and the strict
        // comparison keeps the earlier 25.
        if (ms > 0 && (!best || ms < best->latencyMs)) best = BestLine{lines[i], ms};
    }
    if (!best) {
        qCInfo(lcNetwork).noquote() << "No valid channels available";
        co_return std::nullopt;
    }
    qCInfo(lcNetwork).noquote() << QStringLiteral("Selected->>> optimal channel with %1 latency: %2ms")
                                       .arg(best->line)
                                       .arg(best->latencyMs);
    co_return best;
}

} // namespace lingora::NetCheck
