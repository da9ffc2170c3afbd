/*
 * Turns a list of line strings into latencies and picks the quickest. findBestEndpoint takes the
 * head of measureAll, which starts one measureOne per line and lets each write into its own slot
 * of a shared list. A line that can't be reached becomes a result rather than an exception, so one
 * dead line doesn't fail the whole batch.
 */
#include "latency_service.h"
#include "service_slot.h"

#include "app_error.h"
#include "async.h"
#include "endpoint.h"
#include "logging.h"
#include "runtime.h"
#include "services.h"

#include <QCoro/QCoroAbstractSocket>
#include <QTcpSocket>

#include <algorithm>

namespace lingora {

namespace {
// The index keeps results in input order whichever task finishes first; the stable sort in
// measureAll needs that to break ties by list order.
QCoro::Task<void> collect(QCoro::Task<LineResult> task, std::shared_ptr<QList<LineResult>> out, int index) {
    (*out)[index] = co_await task;
}
} // namespace

LatencyService& LatencyService::instance() {
    static ServiceSlot<LatencyService> slot([] { return std::make_unique<LatencyService>(); });
    return slot.get();
}

LatencyService::LatencyService(TcpConnect tcp) : tcp_(std::move(tcp)) {}

QCoro::Task<bool> LatencyService::realTcpConnect(QString host, int port, qint64 timeoutMs) {
    QTcpSocket socket;
    const bool ok = co_await qCoro(socket).connectToHost(host, quint16(port), QIODevice::ReadWrite,
                                                         QAbstractSocket::AnyIPProtocol,
                                                         std::chrono::milliseconds(timeoutMs));
    socket.abort();
    co_return ok;
}

QCoro::Task<LineResult> LatencyService::measureOne(QString line, bool useQuic) {
    if (useQuic) {
        // settle holds a thrown error as a value, so both an error and an empty measurement fall
        // through to the TCP attempt below.
        auto quic = co_await settle(Runtime::quic().measureQuicLatency(line, 2));
        if (quic.error)
            qCInfo(lcNetwork).noquote()
                << QStringLiteral("QUIC failed for %1: %2").arg(line, errorText(quic.error));
        else if (*quic.value)
            co_return LineResult{line, **quic.value, QStringLiteral("QUIC")};
    }
    // Started after the QUIC attempt, so time lost there isn't counted in the TCP latency.
    Stopwatch watch;
    QString failure;
    bool connected = false;
    const auto ep = Endpoint::parse(line, 80);
    if (!ep) {
        failure = QStringLiteral("Invalid endpoint format");
    } else {
        try {
            connected = co_await tcp_(ep->host, ep->port, tcpTimeoutMs);
            if (!connected) failure = QStringLiteral("connect failed or timed out");
        } catch (...) {
            failure = errorText(std::current_exception());
        }
    }
    if (connected) co_return LineResult{line, int(watch.elapsedMs()), QStringLiteral("TCP")};
    qCInfo(lcNetwork).noquote() << QStringLiteral("TCP failed for %1: %2").arg(line, failure);
    co_return LineResult{line, LineResult::unreachable, QStringLiteral("N/A")};
}

QCoro::Task<QList<LineResult>> LatencyService::measureAll(QStringList lines, bool useQuic) {
    // Sized up front, so each slot exists before a task writes to it.
    auto results = std::make_shared<QList<LineResult>>(lines.size());
    std::vector<QCoro::Task<void>> all;
    for (int i = 0; i < lines.size(); ++i)
        all.push_back(collect(measureOne(lines[i], useQuic), results, i));
    co_await whenAll(std::move(all));
    QList<LineResult> sorted = *results;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const LineResult& a, const LineResult& b) { return a.latency < b.latency; });
    co_return sorted;
}

QCoro::Task<LineResult> LatencyService::findBestEndpoint(QStringList lines, bool useQuic) {
    const QList<LineResult> all = co_await measureAll(lines, useQuic);
    // Only an empty list throws. If every line failed, the caller gets a result marked
    // LineResult::unreachable and must check for it.
    if (all.isEmpty()) throw AppError(QStringLiteral("no lines to measure"));
    co_return all.first();
}

} // namespace lingora
