// One StreamingRecognize call. gRPC's callback threads only read, parse and hand each message to the
// stream's serial jobs on the decoding pool, which answer it (decoding audio there) in arrival order;
// one write in flight with a queue behind it; the method's fault knob consulted at every message. It
// deletes itself once gRPC (OnDone), its jobs and the delay timer are all done with it.
#pragma once

#include "recognition_session.h"
#include "rpc_context.h"
#include "serial_jobs.h"

#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/server_callback.h>

#include <deque>
#include <mutex>

namespace lingora::server {

// Requests arrive as raw bytes, so that a message that is not an AudioRequest is skipped instead
// of failing the call.
class RecognitionStream final : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
  public:
    // The call's course; Finish is called in exactly one place, the step into finished:
    //   open      -> messages are read and answered
    //   readsDone -> the client has sent its last message: the answers still to come are made and
    //                written, then the call finishes with OK
    //   ending    -> a status is chosen (a fault, an overrun, a cancel, a refusal): nothing more is
    //                read or answered; once the write in flight completes the call finishes with it
    //   finished  -> Finish has been called; OnDone follows
    enum class Phase { open, readsDone, ending, finished };
    enum class Write { idle, inFlight };
    // Whether the first message has claimed the device's place (reader side only).
    enum class Admission { waiting, admitted };

    static constexpr const char* kMethod = "/voxilo.VoxiloToText/StreamingRecognize";
    // Responses waiting behind the write in flight. A client that keeps sending but never reads
    // stalls the writes; past this many the call ends with RESOURCE_EXHAUSTED, since dropping
    // responses could silently lose final results.
    static constexpr size_t kMaxQueuedResponses = 1024;
    // Messages waiting for their answer. Audio comes in real time and is decoded faster than that,
    // so a backlog this long means the server cannot keep up; the call then ends with
    // RESOURCE_EXHAUSTED rather than answering ever later.
    static constexpr size_t kMaxWaitingMessages = 4096;

    // `peer` stands for the device of a client that names none.
    RecognitionStream(RpcContext& ctx, std::string peer);

    void OnReadDone(bool ok) override;
    void OnWriteDone(bool ok) override;
    void OnCancel() override;
    void OnDone() override;

  private:
    ~RecognitionStream() override = default;

    // On the decoding pool, in arrival order; no request: the client has sent its last message.
    void work(const std::optional<voxilo::AudioRequest>& request, const std::optional<Fault>& fault);
    std::vector<voxilo::TextResponse> answer(const std::optional<voxilo::AudioRequest>& request,
                                             const std::optional<Fault>& fault);
    void deliver(std::vector<voxilo::TextResponse> responses, const std::optional<Fault>& fault);
    void post(std::optional<voxilo::AudioRequest> request);
    void endLocked(const grpc::Status& status);
    void enqueueLocked(const std::vector<voxilo::TextResponse>& responses);
    // Starts the next write, or finishes once nothing is left to write.
    void pumpLocked();
    void release();
    void refuse(const QString& why);

    // Refuses the call when this device or the server has all the streams it may carry.
    bool admit(const voxilo::AudioRequest& request);

    RpcContext& ctx_;
    StreamLimits::Ticket ticket_;
    std::string peer_;
    Admission admission_ = Admission::waiting;
    AudioPace pace_;             // reader side only
    RecognitionSession session_; // used by the jobs only
    SerialJobs jobs_;
    grpc::ByteBuffer incoming_;
    // The knob this call is under, renewed when the method's knobs change; reader side only.
    std::optional<Fault> fault_;
    uint64_t faultsSeen_ = 0;
    std::atomic<int> refs_{1}; // OnDone's, plus one per job and per delayed delivery

    // Still reading or answering: neither ending nor finished.
    bool answeringLocked() const { return phase_ == Phase::open || phase_ == Phase::readsDone; }

    std::mutex mutex_;
    std::deque<voxilo::TextResponse> queue_;
    grpc::ByteBuffer outgoing_;
    Phase phase_ = Phase::open;
    Write write_ = Write::idle;
    grpc::Status status_; // what Finish sends: OK unless the call is ending
    // Answers still being made: jobs posted and not done, and deliveries waiting on the delay timer.
    int outstanding_ = 0;
};

} // namespace lingora::server
