// One StreamingRecognize call, on gRPC's callback threads: one read at a time, one write in flight
// with a queue behind it, the method's fault knob consulted at every message. It deletes itself
// once gRPC (OnDone) and the delay timer are both done with it.
#pragma once

#include "recognition_session.h"
#include "rpc_context.h"

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>

#include <deque>
#include <mutex>

namespace lingora::server {

// Requests arrive as raw bytes, so that a message that is not an AudioRequest is skipped instead
// of failing the call.
class RecognitionStream final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
  public:
    static constexpr const char* kMethod = "/voxilo.VoxiloToText/StreamingRecognize";
    // Responses waiting behind the write in flight. A client that keeps sending but never reads
    // stalls the writes; past this many the call ends with RESOURCE_EXHAUSTED, since dropping
    // responses could silently lose final results.
    static constexpr size_t kMaxQueuedResponses = 1024;

    explicit RecognitionStream(RpcContext& ctx);

    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnCancel() override;
    void OnDone() override;

  private:
    ~RecognitionStream() override = default;

    std::vector<voxilo::TextResponse> answer();
    void deliver(std::vector<voxilo::TextResponse> responses);
    void endLocked(const grpc::Status& status);
    void enqueueLocked(const std::vector<voxilo::TextResponse>& responses);
    // Starts the next write, or finishes once nothing is left to write.
    void pumpLocked();
    void release();

    RpcContext& ctx_;
    RecognitionSession session_;
    grpc::ByteBuffer incoming_;
    // The knob this call is under, renewed when the method's knobs change; reader side only.
    std::optional<Fault> fault_;
    uint64_t faultsSeen_ = 0;
    std::atomic<int> refs_{1}; // OnDone's, plus one per delayed delivery

    std::mutex mutex_;
    std::deque<voxilo::TextResponse> queue_;
    grpc::ByteBuffer outgoing_;
    bool writing_ = false;
    bool readsDone_ = false; // the client has sent its last message
    int delayed_ = 0;        // deliveries waiting on the delay timer
    std::optional<grpc::Status> ending_;
    bool finished_ = false;
};

} // namespace lingora::server
