// Device registration, QR login, online devices with the three-device limit, heartbeat, updates.
#pragma once

#include "rpc_context.h"

#include "device.grpc.pb.h"

namespace lingora::server {

// Eight device calls are declared here in gRPC's callback style, each paired with a private
// function of the same name behind "do". The public half takes gRPC's pointers and returns a
// reactor; the private half takes references and returns a status. The context is the only member,
// so nothing about a single call is kept in the service, and calls may run at the same time on
// different gRPC threads.
class DeviceService final : public device::DeviceService::CallbackService {
  public:
    explicit DeviceService(RpcContext& ctx) : ctx_(ctx) {}

    // The call ends only once the returned reactor finishes, not when this function returns. gRPC
    // owns the request and the response and keeps both valid until then.
    grpc::ServerUnaryReactor* reg(grpc::CallbackServerContext*, const device::DeviceRequest* request,
                                  device::DeviceResponse* response) override;
    grpc::ServerUnaryReactor* isLogin(grpc::CallbackServerContext*, const device::DeviceRequest* request,
                                      device::LoginResponse* response) override;
    grpc::ServerUnaryReactor* scanLoginQrGen(grpc::CallbackServerContext*,
                                             const device::DeviceRequest* request,
                                             device::LoginResponse* response) override;
    grpc::ServerUnaryReactor* appleLogin(grpc::CallbackServerContext*,
                                         const device::AppleLoginRequest* request,
                                         device::DeviceResponse* response) override;
    grpc::ServerUnaryReactor* logout(grpc::CallbackServerContext*, const device::DeviceRequest* request,
                                     device::EmptyResponse* response) override;
    grpc::ServerUnaryReactor* onlineDevices(grpc::CallbackServerContext*,
                                            const device::DeviceRequest* request,
                                            device::OnlineResponse* response) override;
    grpc::ServerUnaryReactor* timer(grpc::CallbackServerContext*, const device::DeviceRequest* request,
                                    device::EmptyResponse* response) override;
    grpc::ServerUnaryReactor* checkUpdate(grpc::CallbackServerContext*, const device::DeviceRequest* request,
                                          device::UpdateResponse* response) override;

  private:
    // Reads the request, fills the response in place and reports the outcome as the returned
    // status.
    grpc::Status doReg(const device::DeviceRequest& request, device::DeviceResponse& response);
    grpc::Status doIsLogin(const device::DeviceRequest& request, device::LoginResponse& response);
    grpc::Status doScanLoginQrGen(const device::DeviceRequest& request, device::LoginResponse& response);
    // Takes its own request type, so accountOf, which reads a DeviceRequest, cannot be applied to
    // it.
    grpc::Status doAppleLogin(const device::AppleLoginRequest& request, device::DeviceResponse& response);
    grpc::Status doLogout(const device::DeviceRequest& request, device::EmptyResponse& response);
    grpc::Status doOnlineDevices(const device::DeviceRequest& request, device::OnlineResponse& response);
    grpc::Status doTimer(const device::DeviceRequest& request, device::EmptyResponse& response);
    grpc::Status doCheckUpdate(const device::DeviceRequest& request, device::UpdateResponse& response);

    // The account a request speaks for: its identifier, else its device id, else the account the
    // installation is signed in to.
    QString accountOf(const device::DeviceRequest& request);

    // Borrowed, not owned: the context must outlive the service and its running calls.
    RpcContext& ctx_;
};

} // namespace lingora::server
