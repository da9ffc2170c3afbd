// Ends the event loop on SIGTERM or SIGINT, so that the server closes its ports and database.
#pragma once

namespace lingora::server {

void quitOnTerminationSignals();

} // namespace lingora::server
