// The device-service calls of the account screens, behind one small interface so that the screens
// can be driven without a server; the installed backend is the gRPC client.
#pragma once

#include "device.pb.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace lingora {

class AccountApi {
  public:
    virtual ~AccountApi() = default;

    // The backend in use; the gRPC one unless a test installed another.
    static AccountApi& instance();
    static void install(std::unique_ptr<AccountApi> api);

    virtual QCoro::Task<device::LoginResponse> scanLoginQrGen() = 0;
    virtual QCoro::Task<device::LoginResponse> isLogin() = 0;
    // Completes a confirmed login (LoginUtil::loginSet).
    virtual QCoro::Task<std::optional<device::DeviceResponse>> loginSet(QString identifier) = 0;
    virtual QCoro::Task<device::DeviceResponse> reg() = 0;
    virtual QCoro::Task<device::EmptyResponse> logout(std::optional<QString> localId = std::nullopt) = 0;
    virtual QCoro::Task<device::OnlineResponse> onlineDevices() = 0;
    virtual QCoro::Task<device::UpdateResponse> checkUpdate() = 0;
    virtual void clearCachedChannel() = 0;
};

class GrpcAccountApi final : public AccountApi {
  public:
    QCoro::Task<device::LoginResponse> scanLoginQrGen() override;
    QCoro::Task<device::LoginResponse> isLogin() override;
    QCoro::Task<std::optional<device::DeviceResponse>> loginSet(QString identifier) override;
    QCoro::Task<device::DeviceResponse> reg() override;
    QCoro::Task<device::EmptyResponse> logout(std::optional<QString> localId) override;
    QCoro::Task<device::OnlineResponse> onlineDevices() override;
    QCoro::Task<device::UpdateResponse> checkUpdate() override;
    void clearCachedChannel() override;
};

} // namespace lingora
