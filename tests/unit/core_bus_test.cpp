// The event bus delivers later, to the subscribers of the event's class only.
#include "test_support.h"

#include "events.h"

using namespace lingora;
using lingora::test::RuntimeTest;

namespace {

// An event with a payload, as the features declare their own.
struct TextEvent : Pushable<TextEvent> {
    QString text;
};

} // namespace

class EventBusTest : public RuntimeTest {};

TEST_F(EventBusTest, DeliveryNeverHappensInsideFire) {
    std::vector<bool> seen;
    auto sub = Runtime::bus().on<ConnectivityChangedEvent>(
        [&](const ConnectivityChangedEvent& e) { seen.push_back(e.connected); });
    ConnectivityChangedEvent e;
    e.connected = true;
    e.push();
    EXPECT_TRUE(seen.empty());
    clock->runPending();
    EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(EventBusTest, TypedSubscriptionsAndCancellation) {
    int notes = 0, devices = 0, late = 0;
    auto noteSub = Runtime::bus().on<NoteCRUDEvent>([&](const NoteCRUDEvent&) { ++notes; });
    auto deviceSub = Runtime::bus().on<DeviceUpdateEvent>([&](const DeviceUpdateEvent&) { ++devices; });
    NoteCRUDEvent{}.push();
    NoteCRUDEvent{}.push();
    deviceSub.cancel(); // cancelled before delivery: receives nothing
    DeviceUpdateEvent{}.push();
    auto lateSub = Runtime::bus().on<NoteCRUDEvent>([&](const NoteCRUDEvent&) { ++late; });
    clock->runPending();
    EXPECT_EQ(notes, 2);
    EXPECT_EQ(devices, 0);
    EXPECT_EQ(late, 0); // subscribed after the events were fired

    TextEvent r;
    r.text = QStringLiteral("你好");
    QString got;
    auto respSub = Runtime::bus().on<TextEvent>([&](const TextEvent& e) { got = e.text; });
    r.push();
    clock->runPending();
    EXPECT_EQ(got, QStringLiteral("你好"));
}
