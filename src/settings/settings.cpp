#include "settings.h"

#include "app_global.h"
#include "paths.h"
#include "preferences.h"
#include "runtime.h"
#include "service_slot.h"
#include "services.h"
#include "storage.h"

namespace lingora {

namespace {

// The store with the preferences file it reads, and the secure store it was made over.
struct StoreOverFiles {
    explicit StoreOverFiles(SecureStore& secure)
        : preferences(paths::preferencesFile()), storage(preferences, secure), madeOver(&secure) {}
    Preferences preferences;
    Storage storage;
    const SecureStore* madeOver;
};

ServiceSlot<AppGlobal>& globalSlot() {
    static ServiceSlot<AppGlobal> slot([] { return std::make_unique<AppGlobal>(AppGlobal::withDefaults()); });
    return slot;
}

ServiceSlot<StoreOverFiles>& storeSlot() {
    static ServiceSlot<StoreOverFiles> slot(
        [] { return std::make_unique<StoreOverFiles>(Runtime::secureStore()); });
    return slot;
}

} // namespace

AppGlobal& Settings::global() {
    return globalSlot().get();
}

Storage& Settings::storage() {
    auto& slot = storeSlot();
    // A replaced secure store takes the old one with it; so does the store made over it, as it did
    // when the runtime held both.
    if (slot.has() && slot.get().madeOver != &Runtime::secureStore()) slot.reset();
    return slot.get().storage;
}

} // namespace lingora
