// A scripted recognition transport: records what the client writes, answers when a test says so.
#pragma once

#include "clock.h"
#include "recognition_transport.h"
#include "runtime.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace lingora::test {

// Shared by FakeCall and FakeTransport::calls, so a test can still read the writes and flags after
// the client has dropped the call.
struct CallLog {
    std::vector<voxilo::AudioRequest> writes;
    StreamCallbacks callbacks;
    bool closed = false;
    bool destroyed = false;
};

class FakeCall final : public RecognitionCall {
  public:
    explicit FakeCall(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
    // Marks the log instead of touching the callbacks: answers already posted look at this flag
    // before they call into the client.
    ~FakeCall() override { log_->destroyed = true; }
    void write(const voxilo::AudioRequest& r) override { log_->writes.push_back(r); }
    void closeWrites() override { log_->closed = true; }
    void cancel() override {}

  private:
    std::shared_ptr<CallLog> log_;
};

struct FakeTransport final : RecognitionTransport {
    struct Channel final : RecognitionChannel {
        // Not owned: the transport must outlive its channels, since startCall and watchState write
        // into it.
        FakeTransport* t;
        explicit Channel(FakeTransport* transport) : t(transport) {}
        std::unique_ptr<RecognitionCall> startCall(StreamCallbacks cb) override {
            auto log = std::make_shared<CallLog>();
            log->callbacks = std::move(cb);
            t->calls.push_back(log);
            return std::make_unique<FakeCall>(log);
        }
        void watchState(std::function<void(ConnectionState)> f) override { t->onState = std::move(f); }
        // Leaves onState empty, and calling an empty std::function throws, so test it before use
        // once a watch may have been cancelled.
        void cancelStateWatch() override { t->onState = {}; }
        QCoro::Task<void> shutdown() override { co_return; }
    };
    std::unique_ptr<RecognitionChannel> openChannel(const Endpoint& ep) override {
        opened << ep.text();
        return std::make_unique<Channel>(this);
    }
    QStringList opened;
    std::vector<std::shared_ptr<CallLog>> calls;
    std::function<void(ConnectionState)> onState;

    std::shared_ptr<CallLog> current() const { return calls.empty() ? nullptr : calls.back(); }
    // Delivered later on the loop, as gRPC completions are.
    void respond(int end = -1, const char* text = "") {
        // The call is picked now, not at delivery: a call started before the loop runs does not
        // receive this answer. At least one call must have been started, because the posted code
        // dereferences the log.
        auto log = current();
        voxilo::TextResponse r;
        r.set_end(end);
        r.set_transcript(text);
        Runtime::clock().post([log, r] {
            // Looked at on delivery, as the client may destroy the call between the post and this
            // point.
            if (!log->destroyed) log->callbacks.onResponse(r);
        });
    }
    void respondWith(const voxilo::TextResponse& r) {
        auto log = current();
        Runtime::clock().post([log, r] {
            if (!log->destroyed) log->callbacks.onResponse(r);
        });
    }
    void fail() {
        auto log = current();
        Runtime::clock().post([log] {
            if (!log->destroyed) log->callbacks.onError("gRPC Error: 14, gone");
        });
    }
    // Counts writes whose type() is 1, leaving out the first write of each call. A call with types
    // 1, 1, 0, 1 adds 2; a call with one write or none adds nothing.
    int heartbeats() const {
        int n = 0;
        for (const auto& c : calls)
            for (std::size_t i = 1; i < c->writes.size(); ++i)
                n += c->writes[i].type() == 1;
        return n;
    }
};

} // namespace lingora::test
