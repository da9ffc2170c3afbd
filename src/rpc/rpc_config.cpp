/*
 * Supplies the addresses and analytics identifiers of the client's HTTP services by asking list or
 * value for a key with a fallback; nothing is kept here. The keys are passed without the LINGORA_
 * prefix that the header shows.
 */
#include "rpc_config.h"

#include "config.h"

namespace lingora::config {

QStringList remoteConfigUrls() {
    return list("REMOTE_CONFIG_URLS",
                {QStringLiteral("http://127.0.0.1:36248/rpc_endpoint.json"),
                 QStringLiteral("http://localhost:36248/rpc_endpoint.json"),
                 QStringLiteral("http://127.0.0.1:36248/remote-config/rpc_endpoint.json")});
}

QStringList ipServices() {
    return list("IP_SERVICES", {QStringLiteral("http://127.0.0.1:36248/ip"),
                                QStringLiteral("http://127.0.0.1:36248/ip/lookup")});
}

QString analyticsUrl() {
    return value("ANALYTICS_URL", QStringLiteral("http://127.0.0.1:36248/mp/collect"));
}
QString analyticsMeasurementId() {
    return value("ANALYTICS_MEASUREMENT_ID", QStringLiteral("G-LINGORA"));
}
QString analyticsApiSecret() {
    return value("ANALYTICS_API_SECRET", QString());
}

} // namespace lingora::config
