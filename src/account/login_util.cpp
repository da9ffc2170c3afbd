/*
 * Stores the identity of a confirmed login and removes it again, keeping saved settings and global
 * state in step.
 */
#include "login_util.h"
#include "result_codes.h"

#include "app_global.h"
#include "events.h"
#include "grpc_client.h"
#include "settings.h"
#include "storage.h"

namespace lingora::LoginUtil {

QCoro::Task<std::optional<device::DeviceResponse>> loginSet(QString identifier) {
    const device::DeviceResponse resp = co_await GrpcClient::instance().appleAndWechatLogin(identifier);
    if (resp.code() != result_code::ok) co_return std::nullopt;
    // Everything is stored before the event goes out, so that listeners reading the settings find
    // the new identity.
    co_await Settings::storage().saveDeviceId(identifier);
    Settings::storage().saveIdentifier(identifier);
    Settings::global().signedIn(identifier, resp);
    DeviceUpdateEvent{}.push();
    co_return resp;
}

// Sends no DeviceUpdateEvent; callers push it or refresh their own state.
QCoro::Task<void> cleanAccount() {
    co_await Settings::storage().cleanDeviceId();
    Settings::storage().removeDeviceInfo();
    Settings::storage().cleanIdentifier();
    Settings::global().signedOut();
}

} // namespace lingora::LoginUtil
