// Readiness for systemd: the installed user service is of Type=notify, so `systemctl --user start`
// returns once the server listens, and a client started right after it finds the server.
#pragma once

#include <QString>

namespace lingora::server {

// Sends "READY=1" to the socket named by $NOTIFY_SOCKET (a path, or "@name" for an abstract
// socket). Without the variable (run by hand or by tests) it does nothing and answers true; a
// failure to send answers false with the reason in *error.
bool notifyServiceReady(QString* error);

} // namespace lingora::server
