// Process-wide broadcast of typed events, always delivered later on the event loop, never inside fire().
#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace lingora {

class EventBus;

// Ends its subscription when destroyed or cancelled.
class Subscription {
  public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    ~Subscription() { cancel(); }
    void cancel();
    bool isActive() const;

  private:
    friend class EventBus;
    struct Slot {
        std::function<void(const void*)> fn;
        bool active = true;
    };
    explicit Subscription(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
};

class EventBus {
  public:
    template <typename E> void fire(E event) {
        auto& subscribers = slots_[typeid(E)];
        prune(subscribers);
        if (subscribers.empty()) return;
        auto payload = std::make_shared<E>(std::move(event));
        deliverLater(subscribers, [payload]() -> const void* { return payload.get(); });
    }

    template <typename E> [[nodiscard]] Subscription on(std::function<void(const E&)> fn) {
        auto slot = std::make_shared<Subscription::Slot>();
        slot->fn = [fn = std::move(fn)](const void* e) { fn(*static_cast<const E*>(e)); };
        slots_[typeid(E)].push_back(slot);
        return Subscription(slot);
    }

  private:
    using SlotList = std::vector<std::weak_ptr<Subscription::Slot>>;
    static void prune(SlotList& subscribers);
    // Every subscriber present now receives the event in a later turn of the loop, unless it
    // has cancelled in the meantime.
    static void deliverLater(const SlotList& subscribers, std::function<const void*()> payload);

    std::unordered_map<std::type_index, SlotList> slots_;
};

} // namespace lingora
