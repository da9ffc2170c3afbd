/*
 * Implements cancelling and delayed delivery: the list of a fired event's subscribers is pruned,
 * copied and walked in a posted callback, where the active flag shared with each Subscription
 * decides whether its function still runs.
 */
#include "event_bus.h"

#include "clock.h"
#include "runtime.h"

#include <algorithm>

namespace lingora {

void Subscription::cancel() {
    if (slot_) slot_->active = false;
    slot_.reset();
}

bool Subscription::isActive() const {
    return slot_ && slot_->active;
}

void EventBus::prune(SlotList& subscribers) {
    subscribers.erase(std::remove_if(subscribers.begin(), subscribers.end(),
                                     [](const auto& w) {
                                         auto s = w.lock();
                                         return !s || !s->active;
                                     }),
                      subscribers.end());
}

void EventBus::deliverLater(const SlotList& subscribers, std::function<const void*()> payload) {
    SlotList snapshot = subscribers;
    Runtime::clock().post([snapshot = std::move(snapshot), payload = std::move(payload)]() {
        for (const auto& weak : snapshot) {
            // The locked pointer keeps the slot alive while its function runs, so a handler may
            // drop its own subscription.
            auto slot = weak.lock();
            if (slot && slot->active) slot->fn(payload());
        }
    });
}

} // namespace lingora
