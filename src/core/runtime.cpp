/*
 * Keeps one set of lazily built services for the whole process and hands out references to them.
 * An accessor goes through services() to a slot, which runs its factory when empty; a setter puts
 * the given object into the slot and destroys the one held before. A reference taken from an
 * accessor therefore dangles after the matching setter or reset(), so fetch it again rather than
 * storing it.
 */
#include "runtime.h"

#include "clock.h"
#include "event_bus.h"
#include "http_client.h"
#include "keychain_store.h"
#include "notices.h"
#include "service_slot.h"
#include "services.h"

#include <vector>

namespace lingora {

namespace {

// The false argument keeps a slot from registering a reset hook when it is filled, so the teardown
// order does not depend on which service was used first. At exit members are destroyed in reverse,
// which leaves the clock until last.
struct Services {
    // The runtime's own services; reset() drops them in an order of its own.
    ServiceSlot<Clock> clock{[] { return std::make_unique<RealClock>(); }, false};
    ServiceSlot<EventBus> bus{[] { return std::make_unique<EventBus>(); }, false};
    ServiceSlot<Notices> notices{[] { return std::make_unique<LogNotices>(); }, false};
    ServiceSlot<SecureStore> secureStore{[] { return std::make_unique<KeychainSecureStore>(); }, false};
    ServiceSlot<PlatformInfo> platform{[] { return std::make_unique<LinuxPlatformInfo>(); }, false};
    ServiceSlot<QuicLibrary> quic{[] { return std::make_unique<NoQuicLibrary>(); }, false};
    ServiceSlot<Analytics> analytics{[] { return std::make_unique<LogAnalytics>(); }, false};
    ServiceSlot<HttpClient> http{[] { return std::make_unique<QtHttpClient>(); }, false};
    std::vector<std::function<void()>> resetHooks;
};

// A function-local static is built at the first call, so static initialisers elsewhere can already
// use it.
Services& services() {
    static Services s;
    return s;
}

} // namespace

Clock& Runtime::clock() {
    return services().clock.get();
}
EventBus& Runtime::bus() {
    return services().bus.get();
}
Notices& Runtime::notices() {
    return services().notices.get();
}
SecureStore& Runtime::secureStore() {
    return services().secureStore.get();
}
PlatformInfo& Runtime::platform() {
    return services().platform.get();
}
QuicLibrary& Runtime::quic() {
    return services().quic.get();
}
Analytics& Runtime::analytics() {
    return services().analytics.get();
}
HttpClient& Runtime::http() {
    return services().http.get();
}

void Runtime::setClock(std::unique_ptr<Clock> clock) {
    services().clock.install(std::move(clock));
}
void Runtime::setNotices(std::unique_ptr<Notices> notices) {
    services().notices.install(std::move(notices));
}
void Runtime::setSecureStore(std::unique_ptr<SecureStore> store) {
    services().secureStore.install(std::move(store));
}
void Runtime::setPlatform(std::unique_ptr<PlatformInfo> platform) {
    services().platform.install(std::move(platform));
}
void Runtime::setQuic(std::unique_ptr<QuicLibrary> quic) {
    services().quic.install(std::move(quic));
}
void Runtime::setAnalytics(std::unique_ptr<Analytics> analytics) {
    services().analytics.install(std::move(analytics));
}
void Runtime::setHttp(std::unique_ptr<HttpClient> http) {
    services().http.install(std::move(http));
}

void Runtime::addResetHook(std::function<void()> hook) {
    services().resetHooks.push_back(std::move(hook));
}

void Runtime::reset() {
    auto& s = services();
    // Taking the list out first lets a hook call addResetHook() without changing the vector being
    // walked; a hook added that way waits for the next reset().
    auto hooks = std::move(s.resetHooks);
    // A moved-from vector is in an unspecified state; clearing it makes it surely empty.
    s.resetHooks.clear();
    // Hooks registered as A, B, C run as C, B, A, before any of the services below is dropped.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        (*it)();
    // Dependants first: timers refer to the clock.
    s.analytics.reset();
    s.http.reset();
    s.quic.reset();
    s.platform.reset();
    s.secureStore.reset();
    s.notices.reset();
    s.bus.reset();
    s.clock.reset();
}

} // namespace lingora
