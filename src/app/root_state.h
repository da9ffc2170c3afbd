// The root of the main window: the network watch's callbacks, the first-connection work and the
// orientation watch.
#pragma once

#include "startup.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace lingora {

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
