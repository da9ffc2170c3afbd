// Whether the machine is really online: an interface is up and a known host answers on TCP.
#pragma once

#include "clock.h"
#include "connectivity.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

class NetworkChecker {
  public:
    static constexpr qint64 debounceMs = 1000;
    static constexpr qint64 heartbeatMs = 10'000;
    static constexpr qint64 probeTimeoutMs = 4000;
    // Whether the probe host answers.
    using Probe = std::function<QCoro::Task<bool>()>;

    NetworkChecker(std::shared_ptr<ConnectivityService> service, Probe probe);
    ~NetworkChecker();

    // The process-wide checker over the system's interfaces and the configured probe host.
    static NetworkChecker& instance();
    // Tests put a checker over fake interfaces and a fake probe in its place.
    static void setInstance(std::unique_ptr<NetworkChecker> checker);

    // Checks once (reporting the first result whatever it is), then follows interface changes
    // (debounced by 1 s) and checks every 10 s. Completes after the first check.
    QCoro::Task<void> startListening(std::function<void()> onConnected, std::function<void()> onDisconnected,
                                     std::function<void(bool)> onChange);
    // Stops the timers and the subscription and forgets the last status.
    void stopListening();
    std::optional<bool> lastStatus() const { return lastStatus_; }
    // The interfaces this checker watches (the network check page asks for the current kinds).
    ConnectivityService& connectivity() { return *service_; }

    // The probe host: resolved within 4 s, then a TCP connection within 4 s, closed at once.
    static QCoro::Task<bool> probeHost(QString host, int port);

  private:
    QCoro::Task<void> checkAndNotify(QString reason);

    std::shared_ptr<ConnectivityService> service_;
    Probe probe_;
    std::function<void()> onConnected_;
    std::function<void()> onDisconnected_;
    std::function<void(bool)> onChange_;
    Timer debounce_;
    Timer heartbeat_;
    std::optional<bool> lastStatus_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
