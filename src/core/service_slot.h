// The one way the application holds a process-wide service: made by its factory on first use,
// replaceable with install() (tests put fakes there), and dropped by Runtime::reset() so that the
// next use makes it anew.
#pragma once

#include "runtime.h"

#include <functional>
#include <memory>

namespace lingora {

template <typename T> class ServiceSlot {
  public:
    using Factory = std::function<std::unique_ptr<T>()>;
    // dropOnReset: false for the runtime's own services, which Runtime::reset() drops itself in
    // an order of its own (dependants first).
    explicit ServiceSlot(Factory make, bool dropOnReset = true)
        : make_(std::move(make)), dropOnReset_(dropOnReset) {}

    T& get() {
        if (!instance_) hold(make_());
        return *instance_;
    }
    void install(std::unique_ptr<T> service) { hold(std::move(service)); }
    bool has() const { return bool(instance_); }
    void reset() { instance_.reset(); }

  private:
    void hold(std::unique_ptr<T> service) {
        instance_ = std::move(service);
        if (dropOnReset_ && !hooked_) {
            hooked_ = true;
            Runtime::addResetHook([this] {
                instance_.reset();
                hooked_ = false;
            });
        }
    }
    Factory make_;
    std::unique_ptr<T> instance_;
    bool dropOnReset_;
    bool hooked_ = false;
};

} // namespace lingora
