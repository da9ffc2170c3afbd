// The pages on which the account owner confirms a pending QR login (what the mobile app does for
// the hosted service).
#pragma once

#include "http_server.h"
#include "store/login_store.h"

namespace lingora::server {

void addLoginPages(HttpServer& http, LoginStore& logins);

} // namespace lingora::server
