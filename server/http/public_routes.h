// The endpoints clients use: remote configuration, public IP, network probe, geo lookup, analytics.
#pragma once

#include "http_server.h"
#include "store/analytics_store.h"

namespace lingora::server {

void addPublicRoutes(HttpServer& http, AnalyticsStore& analytics, const QStringList& rpcEndpoints);

// The caller's address as text, IPv4 when it arrived as an IPv4-mapped IPv6 address.
QString callerAddress(const QHttpServerRequest& request);

} // namespace lingora::server
