/*
 * Gives the account screens one shared AccountApi and forwards the default backend's calls to the
 * gRPC client. Completing a login is the exception: it goes through LoginUtil, which also stores
 * the identity.
 */
#include "account_api.h"
#include "service_slot.h"

#include "grpc_client.h"
#include "login_util.h"
#include "runtime.h"

namespace lingora {

namespace {
// The slot is built on first use, so it does not depend on the initialisation order of other
// globals. The lambda is its recipe for the default backend.
ServiceSlot<AccountApi>& apiSlot() {
    static ServiceSlot<AccountApi> slot([] { return std::make_unique<GrpcAccountApi>(); });
    return slot;
}
} // namespace

AccountApi& AccountApi::instance() {
    return apiSlot().get();
}

void AccountApi::install(std::unique_ptr<AccountApi> api) {
    apiSlot().install(std::move(api));
}

QCoro::Task<device::LoginResponse> GrpcAccountApi::scanLoginQrGen() {
    return GrpcClient::instance().scanLoginQrGen();
}
QCoro::Task<device::LoginResponse> GrpcAccountApi::isLogin() {
    return GrpcClient::instance().isLogin();
}
QCoro::Task<std::optional<device::DeviceResponse>> GrpcAccountApi::loginSet(QString identifier) {
    return LoginUtil::loginSet(std::move(identifier));
}
QCoro::Task<device::DeviceResponse> GrpcAccountApi::reg() {
    return GrpcClient::instance().reg();
}
// Without a local id the request is for this device, as in the sign-out flows; AccountController
// passes an id to take another device offline.
QCoro::Task<device::EmptyResponse> GrpcAccountApi::logout(std::optional<QString> localId) {
    return GrpcClient::instance().logout(std::move(localId));
}
QCoro::Task<device::OnlineResponse> GrpcAccountApi::onlineDevices() {
    return GrpcClient::instance().onlineDevices();
}
QCoro::Task<device::UpdateResponse> GrpcAccountApi::checkUpdate() {
    return GrpcClient::instance().checkUpdate();
}
void GrpcAccountApi::clearCachedChannel() {
    GrpcClient::instance().clearCachedChannel();
}

} // namespace lingora
