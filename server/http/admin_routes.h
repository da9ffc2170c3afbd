// Test and operator endpoints: fault knobs, the recorded analytics events, recognition stream counters.
#pragma once

#include "http_server.h"
#include "rpc/faults.h"
#include "rpc/stream_stats.h"
#include "store/analytics_store.h"

namespace lingora::server {

void addAdminRoutes(HttpServer& http, FaultBook& faults, AnalyticsStore& analytics,
                    const StreamStats& streams);

} // namespace lingora::server
