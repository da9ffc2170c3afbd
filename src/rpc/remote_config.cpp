/*
 * Fetches a list of endpoints from the configured URLs, and the public IP from up to two lookup
 * services. getConfig hands getEndpoints to firstUsable, which needs a non-empty list;
 * getEndpoints throws on a bad answer, so a broken source shows up as a failure and not as a short
 * list. getConfig and getPublicIP report failure as an empty result instead of throwing.
 */
#include "remote_config.h"

#include "app_global.h"
#include "async.h"
#include "first_usable.h"
#include "logging.h"
#include "rpc_config.h"
#include "runtime.h"
#include "services.h"
#include "settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace lingora {

namespace RemoteConfig {

QCoro::Task<QStringList> getEndpoints(QString url) {
    Stopwatch watch;
    QUrl target(url);
    QUrlQuery query(target);
    // The current time makes the URL differ between requests, so a cache keyed by URL doesn't
    // answer with an older body. Parameters already in the URL are kept.
    query.addQueryItem(QStringLiteral("t"), QString::number(Runtime::clock().nowMs()));
    target.setQuery(query);
    const HttpResponse resp = co_await Runtime::http().get(target, requestTimeoutMs);
    if (resp.status != 200) throw AppError(QStringLiteral("请求失败，状态码: %1").arg(resp.status));
    const QJsonDocument doc = QJsonDocument::fromJson(resp.body);
    if (!doc.isArray()) throw AppError(QStringLiteral("FormatException: expected a JSON array of endpoints"));
    QStringList endpoints;
    // One bad entry rejects the whole list: ["a", 5] throws rather than yielding "a". An empty
    // array passes here and is turned down by the check in getConfig.
    for (const QJsonValue& v : doc.array()) {
        if (!v.isString()) throw AppError(QStringLiteral("FormatException: an endpoint is not a string"));
        endpoints << v.toString();
    }
    const QString rid = Settings::global().deviceRecordId();
    // With record id r7 and 120 ms, "ms" becomes "r7-120"; the event in getConfig puts them the
    // other way round, "120-r7".
    Runtime::analytics().addEvent(
        QStringLiteral("remote_config"),
        {{"url", QStringLiteral("%1-%2").arg(url, rid)},
         {"ms", QStringLiteral("%1-%2").arg(rid).arg(watch.elapsedMs())},
         {"endpoints", QStringLiteral("%1-%2").arg(rid, endpoints.join(QLatin1Char(',')))}});
    co_return endpoints;
}

QCoro::Task<QStringList> getConfig() {
    Stopwatch watch;
    const QStringList urls = config::remoteConfigUrls();
    std::function<QCoro::Task<QStringList>(QString)> ask = getEndpoints;
    auto result = co_await settle(firstUsable<QStringList>(
        urls, ask, [](const QStringList& list) { return !list.isEmpty(); }, failedSourceFallbackMs));
    if (!result.error) {
        const auto list = *result.value;
        qCInfo(lcRpc).noquote() << "getConfig ->"
                                << (list ? list->join(QLatin1Char(',')) : QStringLiteral("null"))
                                << watch.elapsedMs();
        co_return list.value_or(QStringList());
    }
    // Reached only when the search ended in an error. A search that ended without a usable list
    // has already returned an empty list above, with a log line but no event.
    const qint64 ms = watch.elapsedMs();
    Runtime::analytics().addEvent(
        QStringLiteral("remote_config_empty"),
        {{"ms", QStringLiteral("%1-%2").arg(ms).arg(Settings::global().deviceRecordId())}});
    qCInfo(lcRpc).noquote() << "getConfig 失败:" << ms;
    co_return QStringList();
}

} // namespace RemoteConfig

namespace IpQuery {

namespace {
// A failed request, a status other than 200 and a body that isn't a JSON object all give nullopt,
// so the caller can simply try the next service.
QCoro::Task<std::optional<QJsonObject>> fetchObject(QString url) {
    auto resp = co_await settle(Runtime::http().get(QUrl(url), requestTimeoutMs));
    if (resp.error) {
        qCInfo(lcNetwork).noquote() << "ip lookup" << url << "failed:" << errorText(resp.error);
        co_return std::nullopt;
    }
    if (resp.value->status == 200) {
        const QJsonDocument doc = QJsonDocument::fromJson(resp.value->body);
        if (doc.isObject()) co_return doc.object();
    }
    qCInfo(lcNetwork).noquote() << "ip lookup" << url << "answered" << resp.value->status;
    co_return std::nullopt;
}
} // namespace

QCoro::Task<std::optional<QString>> getPublicIP() {
    const QStringList services = config::ipServices();
    if (!services.isEmpty()) {
        const auto first = co_await fetchObject(services.value(0));
        if (first && first->value(QStringLiteral("ip")).isString())
            co_return first->value(QStringLiteral("ip")).toString();
    }
    if (services.size() > 1) {
        const auto second = co_await fetchObject(services.value(1));
        // toObject gives an empty object when "data" is missing or of another type. The result is
        // a key, not a value, and QJsonObject sorts its keys: {"data":{"b":1,"a":2}} gives "a".
        const QJsonObject data = second ? second->value(QStringLiteral("data")).toObject() : QJsonObject();
        if (!data.isEmpty()) co_return data.keys().first();
    }
    co_return std::nullopt;
}

} // namespace IpQuery

} // namespace lingora
