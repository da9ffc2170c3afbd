/*
 * Answers the small lookups clients make and stores the analytics events they post. All of it runs
 * on the event loop, through HttpServer::on(). The address and place answers are built from the
 * connection's peer address and fixed texts, with no outside lookup; only /mp/collect hands
 * anything on, to the AnalyticsStore.
 */
#include "public_routes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace lingora::server {
namespace {

using Method = HttpServer::Method;

HttpReply collect(const QHttpServerRequest& request, AnalyticsStore& analytics) {
    QJsonParseError parse;
    const QJsonDocument body = QJsonDocument::fromJson(request.body(), &parse);
    // Covers both a parse failure, which leaves a null document, and valid JSON that is not an
    // object, such as [1].
    if (!body.isObject()) return errorReply(400, QStringLiteral("the body must be a JSON object"));
    const QUrlQuery query = request.query();
    // The store gets the parsed object written out compactly, not the raw bytes; a query parameter
    // the client left out arrives as an empty string.
    const bool stored = analytics.record({QString::fromUtf8(body.toJson(QJsonDocument::Compact)),
                                          query.queryItemValue(QStringLiteral("measurement_id")),
                                          query.queryItemValue(QStringLiteral("api_secret")),
                                          QDateTime::currentMSecsSinceEpoch()});
    if (!stored)
        return errorReply(413, QStringLiteral("an analytics event may hold at most %1 bytes")
                                   .arg(AnalyticsStore::maxEventBytes));
    return jsonReply(QJsonDocument(QJsonObject()));
}

} // namespace

QString callerAddress(const QHttpServerRequest& request) {
    const QHostAddress address = request.remoteAddress();
    bool mapped = false;
    // The flag is also set for an address that is plain IPv4, which then passes through the number
    // unchanged; other IPv6 addresses take the second branch.
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4).toString() : address.toString();
}

// The endpoint list is copied into the handlers, but analytics is held by reference and must
// outlive them.
void addPublicRoutes(HttpServer& http, AnalyticsStore& analytics, const QStringList& rpcEndpoints) {
    // The cache-busting "t" query parameter changes nothing.
    const auto endpoints = [rpcEndpoints](const QHttpServerRequest&) {
        return jsonReply(QJsonDocument(QJsonArray::fromStringList(rpcEndpoints)));
    };
    http.on(Method::Get, QStringLiteral("/rpc_endpoint.json"), endpoints);
    http.on(Method::Get, QStringLiteral("/remote-config/rpc_endpoint.json"), endpoints);
    http.on(Method::Get, QStringLiteral("/ip"), [](const QHttpServerRequest& r) {
        return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ip"), callerAddress(r)}}));
    });
    http.on(Method::Get, QStringLiteral("/ip/lookup"), [](const QHttpServerRequest& r) {
        const QJsonObject place{{QStringLiteral("country"), QStringLiteral("local")}};
        // The caller's address is the key of the inner object, not a value.
        return jsonReply(
            QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonObject{{callerAddress(r), place}}}}));
    });
    http.on(Method::Get, QStringLiteral("/geoip"), [](const QHttpServerRequest& r) {
        return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ip"), callerAddress(r)},
                                                   {QStringLiteral("country"), QStringLiteral("local")},
                                                   {QStringLiteral("city"), QStringLiteral("loopback")}}));
    });
    const auto echo = [](const QHttpServerRequest&) { return HttpReply{200, "ok", "text/plain"}; };
    http.on(Method::Get, QStringLiteral("/echo"), echo);
    http.on(Method::Post, QStringLiteral("/echo"), echo);
    http.acceptForms(QStringLiteral("/echo")); // the network probe posts a form
    http.on(Method::Post, QStringLiteral("/mp/collect"),
            [&analytics](const QHttpServerRequest& r) { return collect(r, analytics); });
}

} // namespace lingora::server
