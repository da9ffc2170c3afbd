// Choosing endpoints: the RPC endpoint race and the server's recognition line list.
#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>

namespace lingora {

namespace RpcSelector {

using Probe = std::function<QCoro::Task<std::optional<QString>>(QString endpoint)>;

constexpr qint64 probeTimeoutMs = 3000;
constexpr qint64 failedProbeFallbackMs = 3000;

// The endpoint when a SayHello on a fresh probe channel answered within 3 s, else nothing.
QCoro::Task<std::optional<QString>> measureGrpcLatency(QString endpoint);
// The first endpoint to answer; a failed probe turns into "nothing" 3 s after it failed.
// Throws AppError for an empty list.
QCoro::Task<std::optional<QString>> getFirstSuccessfulEndpoint(QStringList endpoints,
                                                               Probe probe = measureGrpcLatency);
// As above, but never fails: nothing (with the "rpc_empty" event) when the race throws.
QCoro::Task<std::optional<QString>> getChannel(QStringList endpoints, Probe probe = measureGrpcLatency);
// The remote configuration's endpoint list; empty on any failure.
QCoro::Task<QStringList> loadRpcList();

} // namespace RpcSelector

namespace AudioSelector {
// The server's recognition lines, or the current ones when the server has none to offer.
QCoro::Task<QStringList> loadAllStt();
} // namespace AudioSelector

} // namespace lingora
