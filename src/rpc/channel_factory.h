// gRPC channels under the certificate policy, with the options each kind of channel needs.
#pragma once

#include "endpoint.h"

#include <grpcpp/grpcpp.h>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

// There is no maximum connection age here: gRPC applies that setting on servers only. The cached
// RPC channel is renewed by age in GrpcClient; every other channel carries a single call.
struct ChannelOptions {
    qint64 idleTimeoutMs = 600'000;
    std::optional<int> keepaliveMs; // HTTP/2 pings, also while no call is active
    std::optional<int> keepaliveTimeoutMs;
    std::optional<int> connectTimeoutMs;
    bool gzipResponses = false;

    static ChannelOptions rpc();   // the cached channel of unary calls
    static ChannelOptions probe(); // endpoint probes
};

// Throws AppError once gRPC is shutting down. The channel is released on the event loop wherever
// its last reference goes (see GrpcRuntime::adopt).
std::shared_ptr<grpc::Channel> makeChannel(const Endpoint& endpoint, const ChannelOptions& options);

// Reports every connectivity change of a channel on the event loop until destroyed.
class ChannelStateWatch {
  public:
    ChannelStateWatch(std::shared_ptr<grpc::Channel> channel,
                      std::function<void(grpc_connectivity_state)> onChange);
    ~ChannelStateWatch();
    ChannelStateWatch(const ChannelStateWatch&) = delete;
    ChannelStateWatch& operator=(const ChannelStateWatch&) = delete;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

// Ends the thread behind every ChannelStateWatch (at process shutdown); later watches report nothing.
void stopChannelStateWatches();

} // namespace lingora
