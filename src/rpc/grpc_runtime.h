// gRPC's life in this process: started once and kept warm, every channel and call accounted for,
// and shut down (its threads joined) before the process exits.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

namespace grpc {
class Channel;
}

namespace lingora {

class GrpcRuntime {
  public:
    // Takes one library reference and one keeper channel for the whole process, so that dropping
    // the last working channel never tears gRPC's callback machinery down (and the next channel
    // never rebuilds it on the event loop). Idempotent; makeChannel calls it.
    static void start();

    // Wraps a new channel: wherever its last reference is dropped, the channel itself is released
    // on the event loop, and it counts as live until then.
    static std::shared_ptr<grpc::Channel> adopt(std::shared_ptr<grpc::Channel> channel);
    static int liveChannels();

    // Records a call in flight (event loop only). The call counts until `alive` expires; cancel
    // must be safe to run at any time before that.
    static void trackCall(const grpc::Channel* channel, std::weak_ptr<void> alive,
                          std::function<void()> cancel);
    static int callsInFlight();
    static int callsOn(const grpc::Channel* channel);
    // Cancels every call in flight on that channel: a dropped channel leaves no work behind.
    static void cancelCallsOn(const grpc::Channel* channel);

    // True once shutdown has begun: no new channel may be made.
    static bool closing();

    // Cancels every call, waits on the event loop (at most waitMs) until calls and channels are
    // released, stops the state-watch thread and shuts gRPC down, joining its threads. Returns
    // false when something was still alive at the end of the wait (gRPC then stays up).
    // beforeRelease runs after the calls have ended: the place to drop services that hold channels.
    static bool shutdown(const std::function<void()>& beforeRelease = {}, qint64 waitMs = 5000);

    // Shuts gRPC down when a program's main() leaves its scope.
    class Scope {
      public:
        explicit Scope(std::function<void()> beforeRelease = {}) : beforeRelease_(std::move(beforeRelease)) {}
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::function<void()> beforeRelease_;
    };
};

} // namespace lingora
