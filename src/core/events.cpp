/*
 * Turns a connection state into a fixed text; the switch has no default, so a value outside the
 * enumerators ends at "unknown".
 */
#include "events.h"

namespace lingora {

const char* connectionStateName(ConnectionState state) {
    switch (state) {
    case ConnectionState::Idle:
        return "idle";
    case ConnectionState::Connecting:
        return "connecting";
    case ConnectionState::Ready:
        return "ready";
    case ConnectionState::TransientFailure:
        return "transientFailure";
    case ConnectionState::Shutdown:
        return "shutdown";
    }
    return "unknown";
}

} // namespace lingora
