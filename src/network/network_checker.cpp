/*
 * Decides whether the machine is online and reports changes through callbacks. Interface changes
 * and a heartbeat both lead to checkAndNotify, which asks for the interface kinds, probes the host
 * if one is up, and compares the outcome with lastStatus_. Stopping raises generation_, so a check
 * begun earlier finds its number out of date and drops its result; alive_ does the same once the
 * object is destroyed.
 */
#include "network_checker.h"
#include "service_slot.h"

#include "async.h"
#include "completion.h"
#include "config.h"
#include "latency_service.h"
#include "logging.h"
#include "runtime.h"

#include <QHostAddress>
#include <QHostInfo>

namespace lingora {

namespace {

// Turns Qt's callback lookup into a task. The id goes out through the shared pointer because
// probeHost needs it to abort a lookup that outlasts the timeout.
QCoro::Task<QHostInfo> lookup(QString host, std::shared_ptr<int> lookupId) {
    Completion<QHostInfo> done;
    *lookupId = QHostInfo::lookupHost(host, QCoreApplication::instance(),
                                      [done](const QHostInfo& info) { done.complete(info); });
    auto waiter = done.wait();
    co_return co_await waiter;
}
} // namespace

NetworkChecker::NetworkChecker(std::shared_ptr<ConnectivityService> service, Probe probe)
    : service_(std::move(service)), probe_(std::move(probe)) {}

// Suspended checks hold their own copy of this flag and read it before they touch the status or
// the callbacks.
NetworkChecker::~NetworkChecker() {
    *alive_ = false;
    stopListening();
}

namespace {
ServiceSlot<NetworkChecker>& checkerSlot() {
    static ServiceSlot<NetworkChecker> slot([] {
        const QString host = config::value("NETWORK_PROBE_HOST", QStringLiteral("127.0.0.1"));
        const int port = config::value("NETWORK_PROBE_PORT", QStringLiteral("36248")).toInt();
        return std::make_unique<NetworkChecker>(std::make_shared<LinuxConnectivity>(), [host, port] {
            return NetworkChecker::probeHost(host, port);
        });
    });
    return slot;
}
} // namespace

void NetworkChecker::setInstance(std::unique_ptr<NetworkChecker> checker) {
    checkerSlot().install(std::move(checker));
}

NetworkChecker& NetworkChecker::instance() {
    return checkerSlot().get();
}

QCoro::Task<bool> NetworkChecker::probeHost(QString host, int port) {
    // -1 means that no lookup has been started, so there is none to abort.
    auto id = std::make_shared<int>(-1);
    auto outcome =
        co_await settle(withTimeout(lookup(host, id), probeTimeoutMs, QStringLiteral("Request timed out")));
    if (outcome.error) {
        if (*id >= 0) QHostInfo::abortHostLookup(*id);
        co_return false;
    }
    const auto addresses = outcome.value->addresses();
    if (addresses.isEmpty() || addresses.first().isNull()) co_return false;
    // Only the first address is tried. The connection has a time limit of its own, so a slow host
    // can take nearly 8 s in all.
    auto connected = LatencyService::realTcpConnect(addresses.first().toString(), port, probeTimeoutMs);
    co_return co_await connected;
}

QCoro::Task<void> NetworkChecker::startListening(std::function<void()> onConnected,
                                                 std::function<void()> onDisconnected,
                                                 std::function<void(bool)> onChange) {
    // Ends any earlier listening first: its pending checks go stale, and the cleared status lets
    // the first result through. The generation must be read after this call, which changes it.
    stopListening();
    onConnected_ = std::move(onConnected);
    onDisconnected_ = std::move(onDisconnected);
    onChange_ = std::move(onChange);
    const int generation = generation_;
    auto alive = alive_;
    auto first = checkAndNotify(QStringLiteral("Init"));
    co_await first;
    // Without this test, a stop or a newer start during the first check would still be followed by
    // this call's subscription and heartbeat. The flag comes first because generation_ belongs to
    // the object.
    if (!*alive || generation != generation_) co_return;
    service_->listen([this](const QList<InterfaceKind>&) {
        // A burst of interface changes leads to one check, a second after the last of them.
        debounce_.startOnce(debounceMs, [this] { spawn(checkAndNotify(QStringLiteral("Hardware"))); });
    });
    heartbeat_.startPeriodic(heartbeatMs, [this] {
        // Skipped while a debounced check is due, since that one will report the state shortly.
        if (!debounce_.isActive()) spawn(checkAndNotify(QStringLiteral("Heartbeat")));
    });
}

void NetworkChecker::stopListening() {
    ++generation_;
    debounce_.cancel();
    heartbeat_.cancel();
    if (service_) service_->stop();
    lastStatus_.reset();
}

QCoro::Task<void> NetworkChecker::checkAndNotify(QString reason) {
    const int generation = generation_;
    auto alive = alive_;
    auto kindsTask = service_->check();
    const QList<InterfaceKind> kinds = co_await kindsTask;
    bool online = false;
    // With no interface up the machine counts as offline without a probe.
    if (!kinds.contains(InterfaceKind::None)) {
        auto probe = settle(probe_());
        auto result = co_await probe;
        // A probe that throws counts as offline, just like one that answers false.
        online = !result.error && result.value.value_or(false);
    }
    if (!*alive || generation != generation_) co_return;
    // An empty optional equals neither true nor false, so the first result is reported even when
    // it is offline; a second offline result then stops here.
    if (lastStatus_ == online) co_return;
    qCInfo(lcApp).noquote() << QStringLiteral("NetworkChecker: 状态变更 (") + reason +
                                   QStringLiteral(") -> ") +
                                   (online ? QStringLiteral("✅ 有网") : QStringLiteral("❌ 无网"));
    // Stored before the callbacks run, so that lastStatus() already gives the new value inside
    // them.
    lastStatus_ = online;
    if (onChange_) onChange_(online);
    if (online && onConnected_) onConnected_();
    if (!online && onDisconnected_) onDisconnected_();
}

} // namespace lingora
