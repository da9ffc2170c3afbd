#include "event_channel.h"

#include "runtime.h"

namespace lingora {

namespace {

// Events of every channel travel on the runtime's bus, so delivery is always later and in order.
struct ChannelEvent {
    QString channel;
    QVariant value;
};

} // namespace

Subscription EventChannel::listen(Listener listener) const {
    return Runtime::bus().on<ChannelEvent>(
        [name = name_, listener = std::move(listener)](const ChannelEvent& e) {
            if (e.channel == name) listener(e.value);
        });
}

void EventChannel::send(const QString& channel, QVariant event) {
    Runtime::bus().fire(ChannelEvent{channel, std::move(event)});
}

} // namespace lingora
