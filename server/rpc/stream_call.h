// A server-streaming call: the producer builds every piece first, then they go out one write at a time.
#pragma once

#include "gated_call.h"

#include <grpcpp/support/server_callback.h>

#include <functional>
#include <mutex>
#include <vector>

namespace lingora::server {

// The answer step runs the producer and starts the first write; after that each OnWriteDone starts
// the next one, until the pieces run out or the client cancels. The mutex orders these callbacks
// against a cancellation arriving on another thread. gRPC holds the object by a plain pointer, so
// the reference is given up in OnDone, the last callback.
template <typename Response>
class StreamCall final : public grpc::ServerWriteReactor<Response>, public GatedCall {
  public:
    using Producer = std::function<grpc::Status(std::vector<Response>&)>;

    static grpc::ServerWriteReactor<Response>* start(CallEnv& env, std::string method, Producer producer) {
        auto* call = new StreamCall(env, std::move(method), std::move(producer));
        call->begin();
        return call;
    }

    void OnWriteDone(bool ok) override {
        std::lock_guard lock(mutex_);
        writing_ = false;
        if (!ok || cancelled_)
            finishOnce(grpc::Status::CANCELLED);
        else
            writeNextLocked();
    }

    void OnCancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        // A write in flight reports back first; OnWriteDone finishes then.
        if (!writing_) finishOnce(grpc::Status::CANCELLED);
    }

    void OnDone() override { release(); }

  private:
    StreamCall(CallEnv& env, std::string method, Producer producer)
        : GatedCall(env, std::move(method)), producer_(std::move(producer)) {}

    // The producer runs without the lock, so a cancellation can finish the call meanwhile;
    // writeNextLocked then sends nothing. On a failed status the pieces built so far are dropped.
    void answer() override {
        const grpc::Status status = guarded([&] { return producer_(pieces_); });
        std::lock_guard lock(mutex_);
        if (!status.ok()) {
            finishOnce(status);
            return;
        }
        if (fault() && fault()->responseCode) {
            for (auto& piece : pieces_)
                overrideResponseCode(piece, *fault()->responseCode, fault()->responseMessage);
        }
        writeNextLocked();
    }

    // Expects mutex_ to be held. With no pieces the call finishes with OK at once; with two, the
    // third entry finishes it.
    void writeNextLocked() {
        if (finished()) return;
        if (next_ == pieces_.size()) {
            finishOnce(grpc::Status::OK);
            return;
        }
        writing_ = true;
        // gRPC reads the piece until OnWriteDone, so pieces_ must not change once writing has
        // begun.
        this->StartWrite(&pieces_[next_++]);
    }

    void sendFinish(const grpc::Status& status) override { this->Finish(status); }

    Producer producer_;
    std::vector<Response> pieces_;
    size_t next_ = 0;
    std::mutex mutex_;
    bool writing_ = false;
    bool cancelled_ = false;
};

} // namespace lingora::server
