/*
 * Reacts to network and window notifications. The first usable network spawns one background run,
 * which looks up the public address, reads the device ID, refreshes the RPC list and makes up to
 * five passes at choosing and storing a line. Findings go to Settings; connectivity and
 * orientation changes go out as events.
 */
#include "root_state.h"

#include "app_global.h"
#include "async.h"
#include "events.h"
#include "logging.h"
#include "settings.h"
#include "storage.h"

namespace lingora {

namespace {

// One pass of the first-connection line choice; true when a line has been stored.
QCoro::Task<bool> firstConnectionPass(std::shared_ptr<StartupNetwork> network) {
    const QStringList lines = co_await network->loadAllStt();
    Settings::global().recognitionLinesRefreshed(lines);
    // Four lines or fewer count as a failed load. The pass waits a second before reporting false,
    // so five such passes add five seconds of waiting.
    if (lines.size() <= 4) {
        co_await delay(1000);
        co_return false;
    }
    qCInfo(lcNetwork) << "firstConnected lines" << lines.size();
    const auto stored = Settings::storage().getEndpoint();
    const QString mode = Settings::storage().getMode();
    if (stored) co_return false;
    qCInfo(lcNetwork) << "firstConnected findBestEndpoints" << lines.size();
    const LineResult best = co_await network->findBestEndpoint(lines, mode == QLatin1String("quic"));
    if (best.latency >= LineResult::unreachable) co_return false;
    qCInfo(lcNetwork).noquote() << best.text();
    Settings::storage().setEndpoint(best.endpoint);
    co_return true;
}

} // namespace

Orientation orientationOf(int width, int height) {
    return width > height ? Orientation::Landscape : Orientation::Portrait;
}

RootState::RootState(std::shared_ptr<StartupNetwork> network) : network_(std::move(network)) {}

void RootState::onNetworkChanged(bool connected) {
    qCInfo(lcNetwork).noquote() << "网络发生变化" << (connected ? "true" : "false");
    ConnectivityChangedEvent e;
    e.connected = connected;
    e.push();
}

void RootState::onNetworkUnusable() {
    qCInfo(lcNetwork).noquote() << "❌ 全局通知：网络已断开";
}

void RootState::onNetworkUsable() {
    qCInfo(lcNetwork).noquote() << "✅ 全局通知：网络已恢复";
    if (!firstConnection_) return;
    // Cleared before the spawn, so a later usable notification cannot start a second run.
    firstConnection_ = false;
    spawn(firstConnectedFun());
}

void RootState::onWindowResized(int width, int height) {
    const Orientation now = orientationOf(width, height);
    // The first call has nothing to compare with and only records the orientation. 800×600
    // followed by 600×800 pushes one event; a square window counts as portrait.
    if (orientation_ && *orientation_ != now) OrientationEvent{}.push();
    orientation_ = now;
}

QCoro::Task<void> RootState::firstConnectedFun() {
    qCInfo(lcNetwork) << "firstConnected...";
    // Later steps use this copy rather than the member, so the lookups stay alive even if
    // RootState is replaced meanwhile.
    auto network = network_;
    // The pointer is passed as a parameter because the coroutine frame keeps its parameters,
    // whereas a capture would die with the temporary lambda at the first suspension.
    spawn([](std::shared_ptr<StartupNetwork> net) -> QCoro::Task<void> {
        const auto ip = co_await net->getPublicIP();
        if (ip) Settings::global().clientIpFound(*ip);
    }(network));

    const QString deviceId = co_await Settings::storage().getDeviceId();
    Settings::global().storedDeviceIdRead(deviceId);

    spawn([](std::shared_ptr<StartupNetwork> net) -> QCoro::Task<void> {
        const QStringList list = co_await net->loadRpcList();
        if (!list.isEmpty()) Settings::global().rpcEndpointsRefreshed(list);
    }(network));

    for (int attempt = 0; attempt < 5; ++attempt) {
        if (co_await firstConnectionPass(network)) co_return;
    }
}

} // namespace lingora
