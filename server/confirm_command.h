// `voxilo-server confirm`: confirms a pending QR login in the data folder's database, also while
// the server runs.
#pragma once

#include "command_line.h"

namespace lingora::server {

// Exit code: 0 confirmed, 1 anything else (the reason is printed).
int runConfirm(const ConfirmOptions& options);

} // namespace lingora::server
