// The page a phone opens from the QR code, on which the account owner confirms that one pending
// sign-in with an account of this server and its password (what the mobile app does for the hosted
// service). Pending sign-ins are never listed: the token in the QR link is what names one.
#pragma once

#include "http_server.h"
#include "store/login_store.h"
#include "store/server_accounts.h"

class QThreadPool;

namespace lingora::server {

// The password check is slow on purpose, so confirming runs on the pool, off the event loop.
void addLoginPages(HttpServer& http, LoginStore& logins, ServerAccounts& accounts, QThreadPool& pool);

} // namespace lingora::server
