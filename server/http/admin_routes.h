// Test and operator endpoints: fault knobs and the recorded analytics events.
#pragma once

#include "http_server.h"
#include "rpc/faults.h"
#include "store/analytics_store.h"

namespace lingora::server {

void addAdminRoutes(HttpServer& http, FaultBook& faults, AnalyticsStore& analytics);

} // namespace lingora::server
