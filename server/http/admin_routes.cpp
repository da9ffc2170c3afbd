#include "admin_routes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAdmin, "voxilo.admin")

namespace lingora::server {
namespace {

using Method = HttpServer::Method;

HttpReply setFault(const QHttpServerRequest& request, FaultBook& faults) {
    const QJsonDocument body = QJsonDocument::fromJson(request.body());
    if (!body.isObject()) return errorReply(400, QStringLiteral("the body must be a JSON object"));
    QString why;
    const auto fault = parseFault(body.object(), &why);
    if (!fault) return errorReply(400, why);
    faults.set(*fault);
    qCInfo(lcAdmin) << "fault set for" << fault->method.c_str();
    return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
}

// Each event as posted, with the query values under "_query".
QJsonArray recordedEvents(AnalyticsStore& analytics) {
    QJsonArray out;
    for (const AnalyticsEvent& e : analytics.all()) {
        QJsonObject body = QJsonDocument::fromJson(e.body.toUtf8()).object();
        body.insert(QStringLiteral("_query"), QJsonObject{{QStringLiteral("measurement_id"), e.measurementId},
                                                          {QStringLiteral("api_secret"), e.apiSecret}});
        out.append(body);
    }
    return out;
}

QJsonObject streamStats(const StreamStats& s) {
    return {{QStringLiteral("streams"), qint64(s.streams)},
            {QStringLiteral("framesDecoded"), qint64(s.framesDecoded)},
            {QStringLiteral("framesRejected"), qint64(s.framesRejected)},
            {QStringLiteral("messagesRejected"), qint64(s.messagesRejected)},
            {QStringLiteral("responses"), qint64(s.responses)},
            {QStringLiteral("refused"), qint64(s.refused)},
            {QStringLiteral("overrun"), qint64(s.overrun)},
            {QStringLiteral("datagramsDropped"), qint64(s.datagramsDropped)}};
}

} // namespace

void addAdminRoutes(HttpServer& http, FaultBook& faults, AnalyticsStore& analytics,
                    const StreamStats& streams) {
    http.on(Method::Post, QStringLiteral("/admin/fault"),
            [&faults](const QHttpServerRequest& r) { return setFault(r, faults); });
    http.on(Method::Get, QStringLiteral("/admin/faults"), [&faults](const QHttpServerRequest&) {
        QJsonArray out;
        for (const Fault& fault : faults.all())
            out.append(faultToJson(fault));
        return jsonReply(QJsonDocument(out));
    });
    http.on(Method::Post, QStringLiteral("/admin/reset"), [&faults](const QHttpServerRequest&) {
        faults.clear();
        return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
    });
    http.on(Method::Get, QStringLiteral("/admin/analytics"), [&analytics](const QHttpServerRequest&) {
        return jsonReply(QJsonDocument(recordedEvents(analytics)));
    });
    http.on(Method::Get, QStringLiteral("/admin/stream-stats"),
            [&streams](const QHttpServerRequest&) { return jsonReply(QJsonDocument(streamStats(streams))); });
}

} // namespace lingora::server
