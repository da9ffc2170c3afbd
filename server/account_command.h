// `voxilo-server account add NAME`: makes an account that may confirm QR sign-ins on the web page,
// or gives an existing one a new password; also while the server runs.
#pragma once

#include "command_line.h"

namespace lingora::server {

// Exit code: 0 done, 1 anything else (the reason is printed).
int runAccountAdd(const AccountOptions& options);

} // namespace lingora::server
