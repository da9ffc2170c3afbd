// Ordered start-up, the network watch and the first-connection work of the main window.
#pragma once

#include "line_result.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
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

enum class Orientation { Portrait, Landscape };
Orientation orientationOf(int width, int height);

// State of the root component: the first-connection flag and the remembered orientation.
class RootState {
public:
    explicit RootState(std::shared_ptr<StartupNetwork> network);

    // Callbacks given to the network checker.
    void onNetworkChanged(bool connected);
    void onNetworkUnusable();
    void onNetworkUsable();

    // Called whenever the window metrics change; publishes OrientationEvent on a flip.
    void onWindowResized(int width, int height);

    // The first-connection work; completes when its passes are over.
    QCoro::Task<void> firstConnectedFun();
    bool firstConnectionPending() const { return firstConnection_; }

private:
    std::shared_ptr<StartupNetwork> network_;
    bool firstConnection_ = true;
    std::optional<Orientation> orientation_;
};

} // namespace lingora
