/*
 * Forwards the first-connection lookups to the IP query, the selectors and the shared
 * LatencyService. It keeps no state and adds no error handling, so a lookup fails or falls back
 * exactly as the service behind it does.
 */
#include "startup_network.h"

#include "firebase_util.h"
#include "latency_service.h"
#include "remote_config.h"
#include "rpc_selector.h"
#include "runtime.h"

namespace lingora {

QCoro::Task<std::optional<QString>> RpcStartupNetwork::getPublicIP() {
    return IpQuery::getPublicIP();
}
QCoro::Task<QStringList> RpcStartupNetwork::loadRpcList() {
    return RpcSelector::loadRpcList();
}
QCoro::Task<QStringList> RpcStartupNetwork::loadAllStt() {
    return AudioSelector::loadAllStt();
}
QCoro::Task<LineResult> RpcStartupNetwork::findBestEndpoint(QStringList lines, bool useQuic) {
    return LatencyService::instance().findBestEndpoint(std::move(lines), useQuic);
}

void installNetworkServices() {
    Runtime::setAnalytics(std::make_unique<FirebaseUtil>());
}

} // namespace lingora
