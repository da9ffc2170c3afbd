#include "runtime.h"

#include "app_global.h"
#include "clock.h"
#include "event_bus.h"
#include "http_client.h"
#include "keychain_store.h"
#include "notices.h"
#include "paths.h"
#include "preferences.h"
#include "services.h"
#include "storage.h"

#include <vector>

namespace lingora {

namespace {

struct Services {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<EventBus> bus;
    std::unique_ptr<AppGlobal> global;
    std::unique_ptr<Notices> notices;
    std::unique_ptr<SecureStore> secureStore;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<PlatformInfo> platform;
    std::unique_ptr<QuicLibrary> quic;
    std::unique_ptr<Analytics> analytics;
    std::unique_ptr<HttpClient> http;
    std::vector<std::function<void()>> resetHooks;
};

Services& services() {
    static Services s;
    return s;
}

template <typename T, typename Make>
T& lazy(std::unique_ptr<T>& slot, Make make) {
    if (!slot) slot = make();
    return *slot;
}

} // namespace

Clock& Runtime::clock() { return lazy(services().clock, [] { return std::make_unique<RealClock>(); }); }
EventBus& Runtime::bus() { return lazy(services().bus, [] { return std::make_unique<EventBus>(); }); }
AppGlobal& Runtime::global() {
    return lazy(services().global, [] { return std::make_unique<AppGlobal>(AppGlobal::withDefaults()); });
}
Notices& Runtime::notices() { return lazy(services().notices, [] { return std::make_unique<LogNotices>(); }); }
SecureStore& Runtime::secureStore() {
    return lazy(services().secureStore, [] { return std::make_unique<KeychainSecureStore>(); });
}
Storage& Runtime::storage() {
    auto& s = services();
    if (!s.storage) {
        s.preferences = std::make_unique<Preferences>(paths::preferencesFile());
        s.storage = std::make_unique<Storage>(*s.preferences, secureStore());
    }
    return *s.storage;
}
PlatformInfo& Runtime::platform() {
    return lazy(services().platform, [] { return std::make_unique<LinuxPlatformInfo>(); });
}
QuicLibrary& Runtime::quic() { return lazy(services().quic, [] { return std::make_unique<NoQuicLibrary>(); }); }
Analytics& Runtime::analytics() {
    return lazy(services().analytics, [] { return std::make_unique<LogAnalytics>(); });
}

HttpClient& Runtime::http() { return lazy(services().http, [] { return std::make_unique<QtHttpClient>(); }); }

void Runtime::setClock(std::unique_ptr<Clock> clock) { services().clock = std::move(clock); }
void Runtime::setNotices(std::unique_ptr<Notices> notices) { services().notices = std::move(notices); }
void Runtime::setSecureStore(std::unique_ptr<SecureStore> store) {
    auto& s = services();
    s.storage.reset();
    s.preferences.reset();
    s.secureStore = std::move(store);
}
void Runtime::setPlatform(std::unique_ptr<PlatformInfo> platform) { services().platform = std::move(platform); }
void Runtime::setQuic(std::unique_ptr<QuicLibrary> quic) { services().quic = std::move(quic); }
void Runtime::setAnalytics(std::unique_ptr<Analytics> analytics) { services().analytics = std::move(analytics); }
void Runtime::setHttp(std::unique_ptr<HttpClient> http) { services().http = std::move(http); }

void Runtime::addResetHook(std::function<void()> hook) { services().resetHooks.push_back(std::move(hook)); }

void Runtime::reset() {
    auto& s = services();
    auto hooks = std::move(s.resetHooks);
    s.resetHooks.clear();
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
    // Dependants first: storage refers to the secure store, timers to the clock.
    s.storage.reset();
    s.preferences.reset();
    s.analytics.reset();
    s.http.reset();
    s.quic.reset();
    s.platform.reset();
    s.secureStore.reset();
    s.notices.reset();
    s.global.reset();
    s.bus.reset();
    s.clock.reset();
}

} // namespace lingora
