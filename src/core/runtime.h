// The process-wide services: created once in production, replaceable (and resettable) in tests.
#pragma once

#include <functional>
#include <memory>

namespace lingora {

class Clock;
class EventBus;
class Notices;
class SecureStore;
class PlatformInfo;
class QuicLibrary;
class Analytics;
class HttpClient;

class Runtime {
  public:
    static Clock& clock();
    static EventBus& bus();
    static Notices& notices();
    static SecureStore& secureStore();
    static PlatformInfo& platform();
    static QuicLibrary& quic();
    static Analytics& analytics();
    static HttpClient& http();

    static void setClock(std::unique_ptr<Clock> clock);
    static void setNotices(std::unique_ptr<Notices> notices);
    static void setSecureStore(std::unique_ptr<SecureStore> store);
    static void setPlatform(std::unique_ptr<PlatformInfo> platform);
    static void setQuic(std::unique_ptr<QuicLibrary> quic);
    static void setAnalytics(std::unique_ptr<Analytics> analytics);
    static void setHttp(std::unique_ptr<HttpClient> http);

    // Drops every service and all global state; the next access builds production defaults again
    // (paths are read anew, so a test's temporary HOME takes effect).
    static void reset();

    // Modules that keep single instances of their own (note store, RPC client, ...) register how
    // to drop them; reset() runs these hooks first, newest first.
    static void addResetHook(std::function<void()> hook);
};

} // namespace lingora
