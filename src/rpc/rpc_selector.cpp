/*
 * Decides which RPC endpoint and which recognition lines the client can use. getChannel hands its
 * candidates to getFirstSuccessfulEndpoint, which races the probe over them, by default
 * measureGrpcLatency. getChannel, loadRpcList and loadAllStt await through settle, so an error
 * becomes a log line or an analytics event and the caller gets an empty or fallback result.
 */
#include "rpc_selector.h"
#include "result_codes.h"

#include "app_global.h"
#include "async.h"
#include "first_usable.h"
#include "grpc_client.h"
#include "remote_config.h"
#include "settings.h"
#include "storage.h"

namespace lingora {

namespace RpcSelector {

QCoro::Task<std::optional<QString>> measureGrpcLatency(QString endpoint) {
    Stopwatch watch;
    const auto ep = Endpoint::parse(endpoint, 443);
    if (!ep) {
        qCInfo(lcRpc).noquote()
            << QStringLiteral("Error measure %1: no port ->%2ms").arg(endpoint).arg(watch.elapsedMs());
        co_return std::nullopt;
    }
    auto channel = makeChannel(*ep, ChannelOptions::probe());
    hello::HelloRequest req;
    req.set_deviceid("probe");
    req.set_name("ping");
    // The failure is kept as text rather than handled in the catch block, so that the probe
    // channel is released on both paths before the outcome is logged.
    QString failure;
    try {
        co_await GrpcClient::rpcOn<hello::HelloService, hello::HelloRequest, hello::HelloResponse>(
            channel, req,
            [](auto* a, auto* c, auto* q, auto* p, auto d) { a->SayHello(c, q, p, std::move(d)); },
            probeTimeoutMs);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    channel.reset(); // the probe channel goes with its last reference
    if (!failure.isEmpty()) {
        qCInfo(lcRpc).noquote()
            << QStringLiteral("Error measure %1: %2 ->%3ms").arg(endpoint, failure).arg(watch.elapsedMs());
        co_return std::nullopt;
    }
    // The time covers parsing and channel set-up as well as the call. It is only logged: the
    // return value is the endpoint, and the race goes by which probe answers first.
    qCInfo(lcRpc).noquote()
        << QStringLiteral("rpc measure success %1 -> %2ms").arg(ep->text()).arg(watch.elapsedMs());
    co_return endpoint;
}

QCoro::Task<std::optional<QString>> getFirstSuccessfulEndpoint(QStringList endpoints, Probe probe) {
    // A probe answers with its endpoint or nothing; nothing counts like a failure.
    std::function<QCoro::Task<std::optional<QString>>(QString)> ask = probe;
    auto winner = co_await firstUsable<std::optional<QString>>(
        endpoints, ask, [](const std::optional<QString>& e) { return e && !isBlank(*e); },
        failedProbeFallbackMs);
    // The race's result is an optional around the probe's own optional, and both kinds of nothing
    // are folded into one here.
    co_return winner ? *winner : std::nullopt;
}

QCoro::Task<std::optional<QString>> getChannel(QStringList endpoints, Probe probe) {
    Stopwatch watch;
    auto race = co_await settle(getFirstSuccessfulEndpoint(endpoints, probe));
    // A race that ends without a usable endpoint still counts as completed and returns nothing
    // from this branch, logged as null. Only a throw, as for an empty list, goes on to the event,
    // whose value for record id 42 and 15 ms is "42-15".
    if (!race.error) {
        const auto chosen = *race.value;
        qCInfo(lcRpc).noquote() << "rpcSelector ->" << chosen.value_or(QStringLiteral("null"))
                                << watch.elapsedMs();
        co_return chosen;
    }
    const qint64 ms = watch.elapsedMs();
    Runtime::analytics().addEvent(
        QStringLiteral("rpc_empty"),
        {{"ms", QStringLiteral("%1-%2").arg(Settings::global().deviceRecordId()).arg(ms)}});
    qCInfo(lcRpc).noquote() << "getConfig 失败:" << ms;
    co_return std::nullopt;
}

QCoro::Task<QStringList> loadRpcList() {
    auto config = co_await settle(RemoteConfig::getConfig());
    if (!config.error) co_return *config.value;
    qCInfo(lcRpc).noquote() << "grpc endpoint error" << errorText(config.error);
    co_return QStringList();
}

} // namespace RpcSelector

namespace AudioSelector {

QCoro::Task<QStringList> loadAllStt() {
    auto call = co_await settle(GrpcClient::instance().sttList());
    if (call.error) {
        Runtime::analytics().addEvent(
            QStringLiteral("loadAllStt Err"),
            {{"error",
              QStringLiteral("%1-%2").arg(Settings::global().deviceRecordId(), errorText(call.error))}});
    } else if (call.value->code() == result_code::ok && call.value->list_size() > 0) {
        QStringList lines;
        for (const auto& info : call.value->list())
            lines << QString::fromStdString(info.endpoint());
        co_return lines;
    }
    // Reached in two ways: after an error, which has been reported as an event, and silently after
    // a reply with another code or an empty list.
    co_return QStringList(Settings::global().recognitionLines());
}

} // namespace AudioSelector

} // namespace lingora
