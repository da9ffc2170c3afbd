// What the live stream tells the rest of the application over the event bus. The events carry wire
// messages, so they live with the stream rather than with the bus.
#pragma once

#include "events.h"

#include "voxilo.pb.h"

namespace lingora {

// One recognition result as the server sent it.
struct ResponseStreamEvent : Pushable<ResponseStreamEvent> {
    voxilo::TextResponse response;
};

} // namespace lingora
