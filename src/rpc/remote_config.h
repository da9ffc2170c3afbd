// The remote list of RPC endpoints, and the client's public IP address.
#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <optional>

namespace lingora {

namespace RemoteConfig {
constexpr qint64 requestTimeoutMs = 3000;
constexpr qint64 failedSourceFallbackMs = 3000;

// One source: GET url?t=<now ms>; throws on a time-out, a status other than 200 or a body that is
// not a JSON array of strings.
QCoro::Task<QStringList> getEndpoints(QString url);
// Races the configured sources; an empty list when none yields a non-empty list. Never fails.
QCoro::Task<QStringList> getConfig();
} // namespace RemoteConfig

namespace IpQuery {
constexpr qint64 requestTimeoutMs = 5000;
// The first service's "ip", else the first key of the second service's "data"; nothing otherwise.
QCoro::Task<std::optional<QString>> getPublicIP();
} // namespace IpQuery

} // namespace lingora
