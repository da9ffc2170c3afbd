// The platform's view of the network interfaces: which kinds are up, and when that changes.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>

namespace lingora {

enum class InterfaceKind { Bluetooth, Wifi, Ethernet, Mobile, Vpn, Other, None };

class ConnectivityService {
  public:
    using Listener = std::function<void(const QList<InterfaceKind>&)>;
    virtual ~ConnectivityService() = default;
    // The kinds of the interfaces that are up now; [None] when there is none.
    virtual QCoro::Task<QList<InterfaceKind>> check() = 0;
    // Reports every change of that list (a list equal to the previous one is not reported again).
    virtual void listen(Listener onChange) = 0;
    virtual void stop() = 0;
};

// Linux: the interfaces of /sys/class/net (loopback aside) whose link is up, looked at every 2 s.
class LinuxConnectivity final : public ConnectivityService {
  public:
    static constexpr qint64 pollMs = 2000;
    explicit LinuxConnectivity(QString sysfsRoot = QStringLiteral("/sys/class/net"));
    ~LinuxConnectivity() override;
    QCoro::Task<QList<InterfaceKind>> check() override;
    void listen(Listener onChange) override;
    void stop() override;
    QList<InterfaceKind> read() const;

  private:
    struct Poll;
    QString root_;
    std::shared_ptr<Poll> poll_;
};

} // namespace lingora
