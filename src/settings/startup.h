// Ordered start-up, and what the first connection needs of the network.
#pragma once

#include "line_result.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace lingora {

// Prepares SQLite, then runs the ten start-up tasks together and waits for all of them.
// Any failing task fails start-up; it never completes in less than 800 ms.
QCoro::Task<void> systemInit();

// The network lookups the first connection needs.
class StartupNetwork {
  public:
    virtual ~StartupNetwork() = default;
    virtual QCoro::Task<std::optional<QString>> getPublicIP() = 0;
    virtual QCoro::Task<QStringList> loadRpcList() = 0;
    virtual QCoro::Task<QStringList> loadAllStt() = 0;
    virtual QCoro::Task<LineResult> findBestEndpoint(QStringList lines, bool useQuic) = 0;
};

} // namespace lingora
