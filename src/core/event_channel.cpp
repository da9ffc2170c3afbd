#include "event_channel.h"

#include "service_slot.h"

#include <map>
#include <memory>

namespace lingora {

namespace {

struct Hubs {
    std::map<QString, std::unique_ptr<EventChannelHub>> table;
    EventChannelHub& hub(const QString& name) {
        auto& slot = table[name];
        if (!slot) slot = std::make_unique<EventChannelHub>();
        return *slot;
    }
};

Hubs& hubs() {
    static ServiceSlot<Hubs> slot([] { return std::make_unique<Hubs>(); });
    return slot.get();
}

} // namespace

QMetaObject::Connection EventChannel::listen(QObject* context,
                                             std::function<void(const QVariant&)> onEvent) const {
    return QObject::connect(&hubs().hub(name_), &EventChannelHub::delivered, context, std::move(onEvent));
}

void EventChannel::send(const QString& channel, const QVariant& event) {
    emit hubs().hub(channel).delivered(event);
}

int EventChannel::listeners(const QString& channel) {
    return hubs().hub(channel).listenerCount();
}

} // namespace lingora
