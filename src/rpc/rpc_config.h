// Addresses of the HTTP services the client uses; loopback defaults match a local voxilo-server.
#pragma once

#include <QStringList>

namespace lingora::config {

QStringList remoteConfigUrls();   // LINGORA_REMOTE_CONFIG_URLS, three
QStringList ipServices();         // LINGORA_IP_SERVICES, two
QString analyticsUrl();           // LINGORA_ANALYTICS_URL
QString analyticsMeasurementId(); // LINGORA_ANALYTICS_MEASUREMENT_ID
QString analyticsApiSecret();     // LINGORA_ANALYTICS_API_SECRET (no built-in value)

} // namespace lingora::config
