// gRPC channels under the certificate policy, with the options each kind of channel needs.
#pragma once

#include "endpoint.h"

#include <grpcpp/grpcpp.h>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

struct ChannelOptions {
    qint64 idleTimeoutMs = 600'000;
    qint64 maxConnectionAgeMs = 3'000'000;
    std::optional<int> keepaliveMs;        // HTTP/2 pings, also while no call is active
    std::optional<int> keepaliveTimeoutMs;
    std::optional<int> connectTimeoutMs;
    bool gzipResponses = false;

    static ChannelOptions rpc();   // the cached channel of unary calls
    static ChannelOptions probe(); // endpoint probes
};

std::shared_ptr<grpc::Channel> makeChannel(const Endpoint& endpoint, const ChannelOptions& options);

// Reports every connectivity change of a channel on the event loop until destroyed.
class ChannelStateWatch {
public:
    ChannelStateWatch(std::shared_ptr<grpc::Channel> channel, std::function<void(grpc_connectivity_state)> onChange);
    ~ChannelStateWatch();
    ChannelStateWatch(const ChannelStateWatch&) = delete;
    ChannelStateWatch& operator=(const ChannelStateWatch&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace lingora
