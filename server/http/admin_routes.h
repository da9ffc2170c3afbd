// Test and operator endpoints: fault knobs, the recorded analytics events, recognition stream counters.
// Served only when the operator asks for them (--admin), and then only to requests that carry the
// token the server made at start ("Authorization: Bearer TOKEN").
#pragma once

#include "http_server.h"
#include "rpc/faults.h"
#include "rpc/stream_stats.h"
#include "store/analytics_store.h"

namespace lingora::server {

void addAdminRoutes(HttpServer& http, FaultBook& faults, AnalyticsStore& analytics,
                    const StreamStats& streams, const QString& token);

// A fresh random token, and the file of the data folder it is kept in (readable by its owner only),
// for the scripts and tests that drive a server they started.
QString makeAdminToken();
QString adminTokenPath(const QString& dataDir);
bool writeAdminToken(const QString& dataDir, const QString& token, QString* error);

} // namespace lingora::server
