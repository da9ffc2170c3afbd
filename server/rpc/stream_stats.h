// Counters of the recognition streams (gRPC and QUIC) since the server started, for GET /admin/stream-stats.
#pragma once

#include <atomic>
#include <cstdint>

namespace lingora::server {

struct StreamStats {
    std::atomic<int64_t> streams{0}; // open now
    std::atomic<int64_t> framesDecoded{0};
    std::atomic<int64_t> framesRejected{0};   // malformed audio frames, skipped
    std::atomic<int64_t> messagesRejected{0}; // requests that are not an AudioRequest at all
    std::atomic<int64_t> responses{0};        // written to a client
    std::atomic<int64_t> refused{0};          // over the bound of streams, in total or per device
    std::atomic<int64_t> overrun{0};          // streams ended because their client did not read
    std::atomic<int64_t> datagramsDropped{0}; // by the QUIC listener under the dropPackets knob
};

} // namespace lingora::server
