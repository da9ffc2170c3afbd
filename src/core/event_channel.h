// Named event channels: the platform side of a channel pushes values (one per event) and every
// listener in the application receives them later on the event loop, in the order they were sent.
#pragma once

#include "event_bus.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace lingora {

class EventChannel {
  public:
    using Listener = std::function<void(const QVariant& event)>;

    explicit EventChannel(QString name) : name_(std::move(name)) {}

    // Listens until the subscription is cancelled or dropped.
    [[nodiscard]] Subscription listen(Listener listener) const;

    // The platform side: delivers one event to the channel's listeners. Call it on the event loop
    // (a capture thread hands its data over with postToLoop first).
    static void send(const QString& channel, QVariant event);

    const QString& name() const { return name_; }

  private:
    QString name_;
};

} // namespace lingora
