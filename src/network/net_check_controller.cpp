/*
 * Runs the self-check page as independent coroutines that meet only in stored_. start() spawns
 * five chains, each writing fields of its own: the geo check goes on to a reachability check, and
 * the line list goes on to the best line. Results gather in stored_ and reach the page when redraw
 * copies them to shown_, which is what the getters read. A check may end after the page has
 * closed, so each holds a QPointer to the controller and tests it after waiting, before touching a
 * member.
 */
#include "net_check_controller.h"

#include "app_global.h"
#include "async.h"
#include "config.h"
#include "grpc_client.h"
#include "logging.h"
#include "network_checker.h"
#include "remote_config.h"
#include "result_codes.h"
#include "services.h"
#include "settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace lingora {

namespace {
// The geo-IP service and the two reference sites; the local voxilo-server answers all three.
QUrl geoIpUrl() {
    return QUrl(config::value("GEOIP_URL", QStringLiteral("http://127.0.0.1:36248/geoip")));
}
QUrl reachUrl(bool china) {
    return china ? QUrl(config::value("REACH_URL_CN", QStringLiteral("http://127.0.0.1:36248/echo")))
                 : QUrl(config::value("REACH_URL_INTL", QStringLiteral("http://127.0.0.1:36248/echo")));
}
QString orNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}
} // namespace

NetCheckController::NetCheckController(QObject* parent) : QObject(parent) {}

void NetCheckController::start() {
    spawn(loadIp());
    spawn(checkNetworkStatus());
    spawn(checkGeoIp());
    spawn(getConfig());
    spawn(getConfig2());
}

// The copy takes the whole of stored_ when the timer fires, not when redraw is called. If one
// check asks at 0 ms and another stores its result at 600 ms, the redraw at 1000 ms shows both.
void NetCheckController::redraw(qint64 ms) {
    const auto show = [this] {
        shown_ = stored_;
        emit changed();
    };
    if (ms <= 0) {
        show();
        return;
    }
    // A handful per page; they end with the page.
    redraws_.emplace_back().startOnce(ms, show);
}

QString NetCheckController::deviceId() const {
    return Settings::global().deviceRecordId();
}
QString NetCheckController::deviceModel() const {
    return orNull(Settings::global().deviceName());
}
QString NetCheckController::appVersion() const {
    return orNull(Settings::global().appVersion());
}
QString NetCheckController::systemVersion() const {
    return orNull(Settings::global().systemVersion());
}

QString NetCheckController::lineListSubtitle() const {
    // mid(4) drops the first four characters, so a host "rpc.example.com" shows as "example.com".
    // The placeholder "null" is four characters long and so shows as nothing.
    return QStringLiteral("%1 %2").arg(shown_.lines.size()).arg(shown_.rpcHost.mid(4));
}

QString NetCheckController::bestLineSubtitle() const {
    // "asr.example.com:443" becomes "example.com"; another port would stay visible. Before a best
    // line is known the result is empty.
    return QString(shown_.bestLine.mid(4)).remove(QStringLiteral(":443"));
}

QString NetCheckController::supportText() const {
    return QStringLiteral("如果无法正常使用，请截取当前页面截图并发送至 ") +
           Settings::global().supportContact() +
           QStringLiteral("，以便技术团队快速定位和解决问题。感谢您的配合！");
}

QCoro::Task<void> NetCheckController::loadIp() {
    QPointer<NetCheckController> self(this);
    const auto ip = co_await IpQuery::getPublicIP();
    if (!self) co_return;
    if (!ip) {
        stored_.clientIp = QStringLiteral("获取IP失败"); // shown with the next redraw
        co_return;
    }
    stored_.clientIp = *ip;
    redraw(redrawDelayMs);
}

QCoro::Task<void> NetCheckController::checkNetworkStatus() {
    QPointer<NetCheckController> self(this);
    // settle turns a thrown error into a value, so a failed interface check is logged and ends
    // here.
    auto kinds = co_await settle(NetworkChecker::instance().connectivity().check());
    if (!self) co_return;
    if (kinds.error) {
        qCInfo(lcNetwork).noquote() << "interface check failed:" << kinds.errorText();
        co_return;
    }
    const QList<InterfaceKind>& k = *kinds.value;
    // The order is the priority, as the loop stops at the first kind present: with both Mobile and
    // Wifi up, only the mobile text is added.
    const std::pair<InterfaceKind, const char*> order[] = {
        {InterfaceKind::Mobile, "蜂窝网络"},     {InterfaceKind::Wifi, "WIFI"},
        {InterfaceKind::Ethernet, "以太网可用"}, {InterfaceKind::Other, "未知"},
        {InterfaceKind::None, "网络不可用"},
    };
    for (const auto& [kind, text] : order) {
        if (k.contains(kind)) {
            stored_.networkType += QString::fromUtf8(text) + QLatin1Char(' ');
            break;
        }
    }
    redraw(redrawDelayMs);
}

QCoro::Task<void> NetCheckController::checkGeoIp() {
    QPointer<NetCheckController> self(this);
    auto resp = co_await settle(Runtime::http().getWithHeaders(
        geoIpUrl(), {{QByteArrayLiteral("User-Agent"), userAgent}}, geoTimeoutMs));
    if (!self) co_return;
    if (resp.error) {
        stored_.country = QStringLiteral("获取失败");
        stored_.condition = QStringLiteral("网络无法连接");
        qCInfo(lcNetwork).noquote() << QStringLiteral("无法检测 IP：%1").arg(resp.errorText());
        redraw(redrawDelayMs);
        co_return;
    }
    if (resp.value->status != 200) {
        qCInfo(lcNetwork).noquote() << QStringLiteral("IP 检测失败，状态码：%1").arg(resp.value->status);
        co_return;
    }
    // A body that is not a JSON object parses to an empty one: the country is then empty and the
    // international site is chosen.
    const QJsonObject body = QJsonDocument::fromJson(resp.value->body).object();
    stored_.country = body.value(QStringLiteral("country")).toString();
    const bool china = body.value(QStringLiteral("country_code")).toString() == QLatin1String("CN");
    qCInfo(lcNetwork).noquote() << (china ? "当前网络为中国 IP" : "当前网络为国外 IP");
    // Asked for before the reachability check, so that the country need not wait for a request
    // that may take up to 8 s.
    redraw(redrawDelayMs);
    co_await measureLatency(reachUrl(china).toString());
}

QCoro::Task<void> NetCheckController::measureLatency(QString url) {
    QPointer<NetCheckController> self(this);
    // Started before the request, so the time shown covers the whole exchange, connection
    // included.
    Stopwatch watch;
    auto resp = co_await settle(withTimeout(Runtime::http().get(QUrl(url), reachTimeoutMs), reachTimeoutMs,
                                            QStringLiteral("timeout")));
    if (!self) co_return;
    if (resp.error) {
        stored_.condition = QStringLiteral("无法连接到服务器");
        // With no delay the failure shows at once, together with whatever the other checks have
        // stored so far.
        redraw();
        qCInfo(lcNetwork).noquote() << QStringLiteral("无法连接到服务器: %1").arg(resp.errorText());
        co_return;
    }
    if (resp.value->status != 200) {
        qCInfo(lcNetwork).noquote() << QStringLiteral("服务器响应异常，状态码：%1").arg(resp.value->status);
        co_return;
    }
    const qint64 ms = watch.elapsedMs();
    stored_.condition = QStringLiteral("正常(%1ms)").arg(ms);
    qCInfo(lcNetwork).noquote() << QStringLiteral("网络延迟：%1 ms").arg(ms);
    redraw(redrawDelayMs);
}

QCoro::Task<void> NetCheckController::getConfig() {
    QPointer<NetCheckController> self(this);
    Stopwatch watch;
    auto list = co_await settle(RemoteConfig::getConfig());
    if (!self) co_return;
    if (list.error) {
        qCInfo(lcNetwork).noquote() << "grpc endpoint error" << list.errorText();
        co_return;
    }
    // An empty list leaves the earlier endpoints in place. While there are none, configTime()
    // returns an empty text even though the time below is stored.
    if (!list.value->isEmpty()) stored_.rpcEndpoints = *list.value;
    stored_.configTime = QStringLiteral("%1ms").arg(watch.elapsedMs());
    redraw(redrawDelayMs);
}

QCoro::Task<void> NetCheckController::getConfig2() {
    QPointer<NetCheckController> self(this);
    Stopwatch watch;
    auto call = co_await settle(GrpcClient::instance().sttList());
    if (!self) co_return;
    if (call.error) {
        qCInfo(lcNetwork).noquote() << "sttList error" << call.errorText();
        co_return;
    }
    const QString endpoint = GrpcClient::instance().channelEndpoint();
    // Keeps the part before the first colon: "rpc.example.com:443" gives "rpc.example.com".
    stored_.rpcHost = endpoint.isEmpty() ? QStringLiteral("null") : endpoint.section(QLatin1Char(':'), 0, 0);
    // The host is already stored by now, so it appears with the next redraw of any check even when
    // the server refuses the list.
    if (call.value->code() != result_code::ok) co_return;
    QStringList lines;
    for (const auto& info : call.value->list())
        lines << QString::fromStdString(info.endpoint());
    stored_.lineListTime = QStringLiteral("%1 ms").arg(watch.elapsedMs());
    if (!lines.isEmpty()) stored_.lines = lines;
    // Shows the line list while the lines are still being measured, which can take up to the
    // connection timeout.
    redraw(redrawDelayMs);
    if (!lines.isEmpty()) co_await checkBestLine(lines);
}

QCoro::Task<void> NetCheckController::checkBestLine(QStringList lines) {
    QPointer<NetCheckController> self(this);
    // The measuring function is copied into the selection's own frame, so the selection can finish
    // after this controller is gone.
    const auto best = co_await NetCheck::balancedChannelSelection(lines, measure);
    // When no line answered, nothing is stored and no event is sent.
    if (!self || !best) co_return;
    stored_.bestLine = best->line;
    stored_.bestLatency = QStringLiteral("%1ms").arg(best->latencyMs);
    const QString recordId = Settings::global().deviceRecordId();
    // rpcHost and lineListTime are filled in already, because getConfig2 stores both before it
    // calls this method.
    Runtime::analytics().addEvent(
        QStringLiteral("net_check"),
        {{QStringLiteral("audio"), QStringLiteral("%1-%2-%3").arg(recordId, best->line, stored_.bestLatency)},
         {QStringLiteral("rpc"),
          QStringLiteral("%1-%2-%3").arg(recordId, stored_.rpcHost, stored_.lineListTime)}});
    redraw(redrawDelayMs);
}

} // namespace lingora
