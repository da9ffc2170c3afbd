#include "channel_factory.h"

#include "certificate_policy.h"
#include "grpc_async.h"

#include "app_error.h"
#include "grpc_runtime.h"

#include <mutex>
#include <thread>

namespace lingora {

ChannelOptions ChannelOptions::rpc() {
    ChannelOptions o;
    o.idleTimeoutMs = 600'000;
    o.keepaliveMs = 30'000;
    o.keepaliveTimeoutMs = 45'000;
    return o;
}

ChannelOptions ChannelOptions::probe() {
    ChannelOptions o;
    o.idleTimeoutMs = 300'000;
    return o;
}

std::shared_ptr<grpc::Channel> makeChannel(const Endpoint& endpoint, const ChannelOptions& options) {
    if (GrpcRuntime::closing()) throw AppError(QStringLiteral("Error: gRPC is shutting down"));
    GrpcRuntime::start();
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, int(options.idleTimeoutMs));
    if (options.keepaliveMs) {
        args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, *options.keepaliveMs);
        args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
        args.SetInt(GRPC_ARG_HTTP2_MAX_PINGS_WITHOUT_DATA, 0);
    }
    if (options.keepaliveTimeoutMs) args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, *options.keepaliveTimeoutMs);
    // gRPC takes its connect deadline from the minimum reconnect back-off.
    if (options.connectTimeoutMs) args.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, *options.connectTimeoutMs);
    if (options.gzipResponses)
        args.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, 0b101); // identity + gzip
    // Each channel gets its own connection, so that a probe's short life never cuts a cached channel.
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    return GrpcRuntime::adopt(grpc::CreateCustomChannel(
        endpoint.text().toStdString(), channelCredentials(CertificatePolicy::fromSettings()), args));
}

// One background thread serves every watch: it waits on a completion queue for state changes and
// hands them to the event loop.
struct ChannelStateWatch::Shared {
    std::shared_ptr<grpc::Channel> channel;
    std::function<void(grpc_connectivity_state)> onChange; // touched on the event loop only
    std::atomic<bool> stopped{false};
};

namespace {

// Tags hold the channel; a tag finished on the hub's thread drops its reference there, which the
// adopted channel turns into a release on the event loop.
class WatchHub {
  public:
    static WatchHub& instance() {
        static auto* hub = new WatchHub(); // stopped by stopChannelStateWatches, never destroyed
        return *hub;
    }
    void arm(std::shared_ptr<ChannelStateWatch::Shared> w, grpc_connectivity_state last) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        auto* tag = new Tag{std::move(w), last};
        tag->watch->channel->NotifyOnStateChange(last, deadlineIn(250), cq_.get(), tag);
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            cq_->Shutdown();
        }
        // Pending tags come back within their deadline; then Next() reports the end.
        if (thread_.joinable())
            thread_.join();
        else
            drain();
        cq_.reset(); // its library reference would otherwise keep gRPC up
    }

  private:
    struct Tag {
        std::shared_ptr<ChannelStateWatch::Shared> watch;
        grpc_connectivity_state last;
    };
    void run() {
        void* raw = nullptr;
        bool ok = false;
        while (cq_->Next(&raw, &ok)) {
            std::unique_ptr<Tag> tag(static_cast<Tag*>(raw));
            if (tag->watch->stopped) continue;
            const auto now = tag->watch->channel->GetState(false);
            if (now != tag->last) {
                auto w = tag->watch;
                postToLoop([w, now] {
                    if (!w->stopped) w->onChange(now);
                });
            }
            arm(tag->watch, now);
        }
    }
    void drain() {
        void* raw = nullptr;
        bool ok = false;
        while (cq_->Next(&raw, &ok))
            delete static_cast<Tag*>(raw);
    }
    std::mutex mutex_;
    bool stopped_ = false;
    std::unique_ptr<grpc::CompletionQueue> cq_ = std::make_unique<grpc::CompletionQueue>();
    std::thread thread_;
};

} // namespace

void stopChannelStateWatches() {
    WatchHub::instance().stop();
}

ChannelStateWatch::ChannelStateWatch(std::shared_ptr<grpc::Channel> channel,
                                     std::function<void(grpc_connectivity_state)> onChange)
    : shared_(std::make_shared<Shared>()) {
    shared_->channel = std::move(channel);
    shared_->onChange = std::move(onChange);
    WatchHub::instance().arm(shared_, shared_->channel->GetState(false));
}

ChannelStateWatch::~ChannelStateWatch() {
    shared_->stopped = true;
}

} // namespace lingora
