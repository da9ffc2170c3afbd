/*
 * Sends usage events as HTTP POSTs with a JSON body. addEvent spawns logEvent and returns at once;
 * logEvent builds the URL, lets body() merge the caller's parameters with the global device data,
 * and only logs the outcome, so a failed send never reaches the code that reported the event.
 */
#include "firebase_util.h"

#include "app_global.h"
#include "async.h"
#include "logging.h"
#include "rpc_config.h"
#include "runtime.h"
#include "settings.h"
#include "storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace lingora {

namespace {
// The platform this build runs on, as the collector groups events.
QString platformName() {
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#else
    return QStringLiteral("linux");
#endif
}
} // namespace

QByteArray FirebaseUtil::body(const QString& name, const QVariantMap& params) {
    const AppGlobal& g = Settings::global();
    QJsonObject p = QJsonObject::fromVariantMap(params);
    // These keys are set after the caller's map is copied, so they replace caller parameters of
    // the same name.
    p[QStringLiteral("app_version")] = g.appVersion().value_or(QStringLiteral("null"));
    p[QStringLiteral("sys_version")] = g.systemVersion().value_or(QStringLiteral("null"));
    p[QStringLiteral("platform")] = platformName();
    if (g.deviceId() && !isBlank(*g.deviceId())) p[QStringLiteral("user_id")] = *g.deviceId();
    QJsonObject event{{QStringLiteral("name"), name}, {QStringLiteral("params"), p}};
    // An absent client id is sent as JSON null, unlike the absent versions above, which become the
    // text "null".
    QJsonObject root{{QStringLiteral("client_id"), g.clientId() ? QJsonValue(*g.clientId()) : QJsonValue()},
                     {QStringLiteral("events"), QJsonArray{event}}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void FirebaseUtil::addEvent(const QString& name, const QVariantMap& params) {
    spawn(logEvent(name, params));
}

// Both parameters are taken by value because the spawned coroutine outlives the references
// addEvent received.
QCoro::Task<void> FirebaseUtil::logEvent(QString name, QVariantMap params) {
    QUrl url(config::analyticsUrl());
    // Starting from the URL's own query keeps parameters that are already part of the configured
    // address.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("measurement_id"), config::analyticsMeasurementId());
    query.addQueryItem(QStringLiteral("api_secret"), config::analyticsApiSecret());
    url.setQuery(query);
    try {
        const HttpResponse resp =
            co_await Runtime::http().post(url, body(name, params), "application/json", 10'000);
        if (resp.status == 200)
            qCInfo(lcAnalytics).noquote() << QStringLiteral("事件 \"%1\" 发送成功").arg(name);
        else
            qCInfo(lcAnalytics).noquote() << "事件发送失败:" << QString::fromUtf8(resp.body);
    } catch (...) {
        qCInfo(lcAnalytics).noquote() << "事件发送失败:" << errorText(std::current_exception());
    }
}

} // namespace lingora
