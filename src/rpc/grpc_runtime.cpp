#include "grpc_runtime.h"

#include "channel_factory.h"
#include "grpc_async.h"
#include "logging.h"

#include "hello.grpc.pb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <grpc/grpc.h>
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace lingora {

namespace {

struct TrackedCall {
    const grpc::Channel* channel;
    std::weak_ptr<void> alive;
    std::function<void()> cancel;
};

struct State {
    bool started = false;
    bool closing = false;
    std::shared_ptr<grpc::Channel> keeper;
    std::vector<TrackedCall> calls; // event loop only
};

State& state() {
    static State s;
    return s;
}

std::atomic<int> liveCount{0};

void prune() {
    auto& calls = state().calls;
    std::erase_if(calls, [](const TrackedCall& c) { return c.alive.expired(); });
}

// gRPC shares one callback queue (and its threads) among the channels that have issued a
// callback call, and tears it down with the last of them. The keeper issues one call that fails
// at once (its deadline has passed, its target cannot exist), so that it holds the queue for the
// process; it goes back to idle after a second and makes no further attempts.
std::shared_ptr<grpc::Channel> makeKeeper() {
    grpc::ChannelArguments args;
    args.SetInt(GRPC_ARG_CLIENT_IDLE_TIMEOUT_MS, 1000);
    auto channel = grpc::CreateCustomChannel("unix:/nonexistent/lingora-grpc-keeper",
                                             grpc::InsecureChannelCredentials(), args);
    struct Call {
        grpc::ClientContext context;
        hello::HelloRequest request;
        hello::HelloResponse response;
    };
    auto* call = new Call;
    call->context.set_deadline(std::chrono::system_clock::now() - std::chrono::seconds(1));
    auto stub = hello::HelloService::NewStub(channel);
    stub->async()->SayHello(&call->context, &call->request, &call->response,
                            [call](grpc::Status) { delete call; });
    return channel;
}

// Cancels the calls on one channel, or every call when channel is null.
void cancelCalls(const grpc::Channel* channel) {
    prune();
    // Copied: a cancel may complete a call whose continuation tracks a new one.
    const auto calls = state().calls;
    for (const auto& c : calls)
        if ((!channel || c.channel == channel) && !c.alive.expired()) c.cancel();
}

bool onLoopThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs the event loop until done() holds or the time is up.
bool pumpUntil(const std::function<bool()>& done, QElapsedTimer& timer, qint64 waitMs) {
    while (!done()) {
        if (timer.elapsed() >= waitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!done()) QThread::msleep(2);
    }
    return true;
}

} // namespace

void GrpcRuntime::start() {
    auto& s = state();
    if (s.started) return;
    s.started = true;
    grpc_init();
    s.keeper = makeKeeper();
}

std::shared_ptr<grpc::Channel> GrpcRuntime::adopt(std::shared_ptr<grpc::Channel> channel) {
    grpc::Channel* raw = channel.get();
    ++liveCount;
    return std::shared_ptr<grpc::Channel>(raw, [keep = std::move(channel)](grpc::Channel*) mutable {
        if (onLoopThread()) {
            keep.reset();
            --liveCount;
        } else if (QCoreApplication::instance()) {
            postToLoop([keep = std::move(keep)]() mutable {
                keep.reset();
                --liveCount;
            });
        } else {
            // No loop left to release it on: leaving it is safer than destroying it here.
            new std::shared_ptr<grpc::Channel>(std::move(keep));
        }
    });
}

int GrpcRuntime::liveChannels() {
    return liveCount;
}

void GrpcRuntime::trackCall(const grpc::Channel* channel, std::weak_ptr<void> alive,
                            std::function<void()> cancel) {
    auto& calls = state().calls;
    if (calls.size() >= 64) prune();
    calls.push_back({channel, std::move(alive), std::move(cancel)});
}

int GrpcRuntime::callsInFlight() {
    prune();
    return int(state().calls.size());
}

int GrpcRuntime::callsOn(const grpc::Channel* channel) {
    prune();
    return int(std::count_if(state().calls.begin(), state().calls.end(),
                             [channel](const TrackedCall& c) { return c.channel == channel; }));
}

void GrpcRuntime::cancelCallsOn(const grpc::Channel* channel) {
    cancelCalls(channel);
}

bool GrpcRuntime::closing() {
    return state().closing;
}

bool GrpcRuntime::shutdown(const std::function<void()>& beforeRelease, qint64 waitMs) {
    auto& s = state();
    if (!s.started) {
        if (beforeRelease) beforeRelease();
        return true;
    }
    s.closing = true;
    QElapsedTimer timer;
    timer.start();
    // Calls that continuations start meanwhile are cancelled too.
    const bool callsEnded = pumpUntil(
        [] {
            cancelCalls(nullptr);
            return callsInFlight() == 0;
        },
        timer, waitMs);
    if (beforeRelease) beforeRelease();
    const bool released = pumpUntil([] { return liveChannels() == 0; }, timer, waitMs);
    stopChannelStateWatches();
    QCoreApplication::processEvents(); // releases the watches posted back to the loop
    s.keeper.reset();
    if (!callsEnded || !released || liveChannels() > 0) {
        qCWarning(lcRpc) << "gRPC shutdown: calls in flight" << callsInFlight() << "channels alive"
                         << liveChannels();
        return false;
    }
    grpc_shutdown_blocking();
    s.started = false;
    return true;
}

GrpcRuntime::Scope::~Scope() {
    GrpcRuntime::shutdown(beforeRelease_);
}

} // namespace lingora
