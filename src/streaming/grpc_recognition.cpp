#include "grpc_recognition.h"

#include "async.h"
#include "channel_factory.h"
#include "grpc_async.h"
#include "grpc_runtime.h"
#include "logging.h"

#include "voxilo.grpc.pb.h"

#include <deque>
#include <mutex>

namespace lingora {

namespace {

ConnectionState toState(grpc_connectivity_state s) {
    switch (s) {
    case GRPC_CHANNEL_IDLE:
        return ConnectionState::Idle;
    case GRPC_CHANNEL_CONNECTING:
        return ConnectionState::Connecting;
    case GRPC_CHANNEL_READY:
        return ConnectionState::Ready;
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
        return ConnectionState::TransientFailure;
    case GRPC_CHANNEL_SHUTDOWN:
        return ConnectionState::Shutdown;
    }
    return ConnectionState::TransientFailure;
}

class Reactor;

// What the event loop and gRPC's threads share about one call; the mutex guards everything below
// it, the reactor pointer included (the reactor deletes itself in OnDone, its single exit).
struct CallShared {
    // The reactor's life:
    //   held     -> the hold keeps the reactor: its owner may write without racing OnDone
    //   released -> the read side has ended or the owner let go: OnDone may come at any time
    //   done     -> OnDone has run and the reactor is gone
    enum class Phase { held, released, done };
    // The write side:
    //   idle     -> nothing in flight
    //   writing  -> the queue's front is in flight, the rest follow it
    //   draining -> no new writes are taken; the queue still goes out, then WritesDone
    //   closed   -> WritesDone has been sent, or a write failed: nothing more goes out
    enum class Writes { idle, writing, draining, closed };
    // The RecognitionCall that delivers to the callbacks (event loop only).
    enum class Owner { attached, detached };

    std::mutex mutex;
    Reactor* reactor = nullptr; // null exactly when phase is done
    Phase phase = Phase::held;
    Writes writes = Writes::idle;
    std::deque<voxilo::AudioRequest> queue;
    std::size_t queuedBytes = 0;
    Owner owner = Owner::attached;
    StreamCallbacks callbacks; // event loop only
};

// One write in flight and a queue behind it. A hold keeps the reactor until its read side has
// ended or its owner lets go, so that the owner can write without racing OnDone.
class Reactor final : public grpc::ClientBidiReactor<voxilo::AudioRequest, voxilo::TextResponse> {
  public:
    explicit Reactor(std::shared_ptr<CallShared> shared) : shared_(std::move(shared)) {}

    void begin(voxilo::VoxiloToText::Stub* stub) {
        stub->async()->StreamingRecognize(&context_, this);
        AddHold();
        StartRead(&incoming_);
        StartCall();
    }
    // Audio waiting behind a write that does not complete (a stalled connection) is bounded:
    // past this, the oldest waiting messages are dropped. Live captions want the newest audio,
    // and the watchdog replaces a connection that stays silent.
    static constexpr std::size_t maxQueuedBytes = 512 * 1024;

    // The four below are called with shared_->mutex held.
    void write(const voxilo::AudioRequest& request) {
        using Writes = CallShared::Writes;
        if (shared_->writes == Writes::draining || shared_->writes == Writes::closed) return;
        auto& q = shared_->queue;
        q.push_back(request);
        shared_->queuedBytes += request.ByteSizeLong();
        // The front is in flight (StartWrite holds its address); only the ones behind it can go.
        std::size_t dropped = 0;
        while (shared_->queuedBytes > maxQueuedBytes && q.size() > 2) {
            shared_->queuedBytes -= q[1].ByteSizeLong();
            q.erase(q.begin() + 1);
            ++dropped;
        }
        if (dropped)
            qCWarning(lcStream) << "[Client] send queue full, dropped" << dropped << "waiting audio messages";
        if (shared_->writes == Writes::idle) {
            shared_->writes = Writes::writing;
            StartWrite(&shared_->queue.front());
        }
    }
    // No new writes; what is queued still goes out, then WritesDone.
    void closeWrites() {
        using Writes = CallShared::Writes;
        switch (shared_->writes) {
        case Writes::idle:
            shared_->writes = Writes::closed;
            StartWritesDone();
            break;
        case Writes::writing:
            shared_->writes = Writes::draining;
            break;
        case Writes::draining:
        case Writes::closed:
            break;
        }
    }
    void cancel() { context_.TryCancel(); }
    void releaseHold() {
        if (shared_->phase != CallShared::Phase::held) return;
        shared_->phase = CallShared::Phase::released;
        RemoveHold();
    }

    void OnWriteDone(bool ok) override {
        using Writes = CallShared::Writes;
        std::lock_guard lock(shared_->mutex);
        auto& q = shared_->queue;
        if (!q.empty()) {
            shared_->queuedBytes -= q.front().ByteSizeLong();
            q.pop_front();
        }
        if (!ok) {
            q.clear();
            shared_->queuedBytes = 0;
            shared_->writes = Writes::closed;
            return;
        }
        if (!q.empty()) {
            StartWrite(&q.front());
        } else if (shared_->writes == Writes::draining) {
            shared_->writes = Writes::closed;
            StartWritesDone();
        } else {
            shared_->writes = Writes::idle;
        }
    }
    void OnReadDone(bool ok) override {
        if (!ok) {
            // The server has finished or the call failed: no more writes, let OnDone come.
            std::lock_guard lock(shared_->mutex);
            closeWritesAfterReads();
            releaseHold();
            return;
        }
        deliver([msg = incoming_](StreamCallbacks& cb) { cb.onResponse(msg); });
        StartRead(&incoming_);
    }
    void OnDone(const grpc::Status& status) override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->reactor = nullptr;
            shared_->phase = CallShared::Phase::done;
        }
        // The last reference to the shared state (and the callbacks it holds) goes to the event
        // loop with the outcome, never dropped here on gRPC's thread.
        if (status.ok()) {
            deliver(std::move(shared_), [](StreamCallbacks& cb) { cb.onEnd(); });
        } else {
            const QString text = QStringLiteral("gRPC Error: %1, %2")
                                     .arg(int(status.error_code()))
                                     .arg(QString::fromStdString(status.error_message()));
            deliver(std::move(shared_), [text](StreamCallbacks& cb) { cb.onError(text); });
        }
        delete this;
    }

  private:
    // The read side ended: writes stop being taken. A write in flight still completes (and, as
    // after closeWrites, what is queued behind it follows, then WritesDone); gRPC fails them all
    // once the call is over.
    void closeWritesAfterReads() {
        using Writes = CallShared::Writes;
        if (shared_->writes == Writes::writing)
            shared_->writes = Writes::draining;
        else if (shared_->writes == Writes::idle)
            shared_->writes = Writes::closed; // the call is over: no WritesDone is needed
    }
    template <typename F> void deliver(F f) { deliver(std::shared_ptr<CallShared>(shared_), std::move(f)); }
    template <typename F> static void deliver(std::shared_ptr<CallShared> shared, F f) {
        postToLoop([shared = std::move(shared), f]() mutable {
            if (shared->owner == CallShared::Owner::attached) f(shared->callbacks);
        });
    }

    std::shared_ptr<CallShared> shared_;
    grpc::ClientContext context_;
    voxilo::TextResponse incoming_;
};

class GrpcCall final : public RecognitionCall {
  public:
    GrpcCall(std::shared_ptr<voxilo::VoxiloToText::Stub> stub, const grpc::Channel* channel,
             StreamCallbacks callbacks)
        : stub_(std::move(stub)), shared_(std::make_shared<CallShared>()) {
        shared_->callbacks = std::move(callbacks);
        auto* reactor = new Reactor(shared_);
        shared_->reactor = reactor;
        GrpcRuntime::trackCall(channel, shared_, [w = std::weak_ptr<CallShared>(shared_)] {
            if (auto s = w.lock()) {
                std::lock_guard lock(s->mutex);
                if (s->reactor) s->reactor->cancel();
            }
        });
        reactor->begin(stub_.get());
    }
    ~GrpcCall() override {
        shared_->owner = CallShared::Owner::detached;
        withReactor([](Reactor& r) {
            r.cancel();
            r.releaseHold();
        });
    }
    void write(const voxilo::AudioRequest& request) override {
        withReactor([&](Reactor& r) { r.write(request); });
    }
    void closeWrites() override {
        withReactor([](Reactor& r) { r.closeWrites(); });
    }
    void cancel() override {
        withReactor([](Reactor& r) { r.cancel(); });
    }
    std::size_t queuedBytes() const override {
        std::lock_guard lock(shared_->mutex);
        return shared_->queuedBytes;
    }

  private:
    template <typename F> void withReactor(F f) {
        std::lock_guard lock(shared_->mutex);
        if (shared_->reactor) f(*shared_->reactor);
    }
    std::shared_ptr<voxilo::VoxiloToText::Stub> stub_;
    std::shared_ptr<CallShared> shared_;
};

class GrpcChannel final : public RecognitionChannel {
  public:
    explicit GrpcChannel(const Endpoint& endpoint) {
        ChannelOptions options;
        options.idleTimeoutMs = 300'000;
        options.connectTimeoutMs = 10'000;
        // With keepalive on, gRPC also applies the ping time-out as the socket's TCP_USER_TIMEOUT:
        // audio left unacknowledged for 3 s (a link that went away) ends the connection, so the
        // reconnect loop takes over instead of TCP's retransmission back-off, which after a few
        // seconds of outage leaves the stream silent for seconds more once the link is back.
        options.keepaliveMs = 30'000;
        options.keepaliveTimeoutMs = 3'000;
        options.gzipResponses = true;
        channel_ = makeChannel(endpoint, options);
        stub_ = voxilo::VoxiloToText::NewStub(channel_);
    }
    std::unique_ptr<RecognitionCall> startCall(StreamCallbacks callbacks) override {
        return std::make_unique<GrpcCall>(stub_, channel_.get(), std::move(callbacks));
    }
    void watchState(std::function<void(ConnectionState)> onChange) override {
        watch_ = std::make_unique<ChannelStateWatch>(
            channel_, [onChange](grpc_connectivity_state s) { onChange(toState(s)); });
    }
    void cancelStateWatch() override { watch_.reset(); }
    // Graceful: the calls on the channel (already half-closed and cancelled by closeStream) get a
    // moment to end; whatever is still running then is cancelled, and the channel is released.
    QCoro::Task<void> shutdown() override {
        watch_.reset();
        const grpc::Channel* raw = channel_.get();
        for (int waited = 0; raw && GrpcRuntime::callsOn(raw) > 0 && waited < shutdownWaitMs; waited += 20)
            co_await delay(20);
        if (raw) GrpcRuntime::cancelCallsOn(raw);
        stub_.reset();
        channel_.reset();
    }

    static constexpr int shutdownWaitMs = 2000;

  private:
    std::shared_ptr<grpc::Channel> channel_;
    std::shared_ptr<voxilo::VoxiloToText::Stub> stub_;
    std::unique_ptr<ChannelStateWatch> watch_;
};

} // namespace

std::unique_ptr<RecognitionChannel> GrpcRecognitionTransport::openChannel(const Endpoint& endpoint) {
    return std::make_unique<GrpcChannel>(endpoint);
}

} // namespace lingora
