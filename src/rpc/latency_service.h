// Measuring recognition lines: QUIC when asked and available, else a TCP connect.
#pragma once

#include "line_result.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>

#include <functional>

namespace lingora {

class LatencyService {
  public:
    static constexpr qint64 tcpTimeoutMs = 2000;

    // Opens and closes one TCP connection; true when it connected within timeoutMs.
    using TcpConnect = std::function<QCoro::Task<bool>(QString host, int port, qint64 timeoutMs)>;

    static LatencyService& instance();
    explicit LatencyService(TcpConnect tcp = realTcpConnect);

    // All lines measured at once, sorted by latency (ties keep their list order).
    QCoro::Task<QList<LineResult>> measureAll(QStringList lines, bool useQuic);
    // The first of measureAll; throws AppError for an empty list.
    QCoro::Task<LineResult> findBestEndpoint(QStringList lines, bool useQuic);

    static QCoro::Task<bool> realTcpConnect(QString host, int port, qint64 timeoutMs);

  private:
    QCoro::Task<LineResult> measureOne(QString line, bool useQuic);
    TcpConnect tcp_;
};

} // namespace lingora
