// The application's event classes; each can publish itself with push().
#pragma once

#include "event_bus.h"
#include "runtime.h"

namespace lingora {

template <typename Self> struct Pushable {
    void push() const { Runtime::bus().fire(static_cast<const Self&>(*this)); }
};

// Connection states of a gRPC channel, as the streaming client reports them.
enum class ConnectionState { Idle, Connecting, Ready, TransientFailure, Shutdown };
const char* connectionStateName(ConnectionState state);

struct OrientationEvent : Pushable<OrientationEvent> {};

struct ConnectivityChangedEvent : Pushable<ConnectivityChangedEvent> {
    bool connected = false;
};

struct NoteCRUDEvent : Pushable<NoteCRUDEvent> {};

struct AudioStreamStatusEvent : Pushable<AudioStreamStatusEvent> {
    ConnectionState state = ConnectionState::Idle;
};

struct DeviceUpdateEvent : Pushable<DeviceUpdateEvent> {};

struct AudioLineChangeEvent : Pushable<AudioLineChangeEvent> {};

} // namespace lingora
