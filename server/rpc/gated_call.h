// The part every call shares: apply the method's fault knob, finish exactly once, and free the
// call only when gRPC and the delay timer are both done with it.
#pragma once

#include "delay_timer.h"
#include "faults.h"

#include <grpcpp/support/status.h>

#include <atomic>
#include <optional>

namespace google::protobuf {
class Message;
}

namespace lingora::server {

struct CallEnv {
    FaultBook& faults;
    DelayTimer& timer;
};

// Sets `code` (and `message` when given) of a response that has such fields.
void overrideResponseCode(google::protobuf::Message& response, int code, const QString& message);

// Runs a handler, turning an exception into an INTERNAL status.
template <typename F> grpc::Status guarded(F&& handler) {
    try {
        return handler();
    } catch (const std::exception& e) {
        return grpc::Status(grpc::StatusCode::INTERNAL, std::string("server error: ") + e.what());
    }
}

class GatedCall {
  public:
    virtual ~GatedCall() = default;

  protected:
    GatedCall(CallEnv& env, std::string method) : env_(env), method_(std::move(method)) {}

    // Called at the end of the reactor's constructor.
    void begin();
    // The normal answer; it ends with finishOnce (streams after their writes).
    virtual void answer() = 0;
    virtual void sendFinish(const grpc::Status& status) = 0;

    bool finishOnce(const grpc::Status& status);
    bool finished() const { return finished_; }
    // Keeps the call alive for work that ends later on another thread; each retain has its release.
    void retain() { ++refs_; }
    void release();
    const std::optional<Fault>& fault() const { return fault_; }

  private:
    void proceed();

    CallEnv& env_;
    std::string method_;
    std::optional<Fault> fault_;
    std::atomic<int> refs_{1}; // the reference OnDone gives back
    std::atomic<bool> finished_{false};
};

} // namespace lingora::server
