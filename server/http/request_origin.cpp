/*
 * Decides whether a request may reach the routes. servedOrigin() builds the accepted host set when
 * the server starts, and refuseForeignRequest() tests each request against it: the Host header for
 * every method, then, for methods that may change something, Sec-Fetch-Site, Origin and the body
 * type. Addresses from both sides go through normalHost(), so that different spellings of one
 * address compare equal.
 */
#include "request_origin.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkInterface>

// Defined in http_server.cpp, so refusals are logged under the server's own category.
Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace lingora::server {
namespace {

// Brings a name or address to one spelling: "LocalHost." becomes "localhost". An IPv4-mapped
// address becomes plain IPv4, and the scope is dropped because interface addresses may carry one
// that a Host header would not repeat.
QString normalHost(QString host) {
    host = host.trimmed().toLower();
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    if (address.isNull()) return host;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    QHostAddress plain = mapped ? QHostAddress(v4) : address;
    plain.setScopeId(QString());
    return plain.toString().toLower();
}

// "host", "host:port", "[v6]" or "[v6]:port"; the port is 0 when none is given.
bool splitHostPort(const QString& value, QString* host, quint16* port) {
    QString h = value.trimmed();
    QString p;
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close < 0) return false;
        const QString rest = h.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) return false;
        p = rest.mid(1);
        h = h.left(close + 1);
    } else if (h.count(QLatin1Char(':')) == 1) {
        p = h.section(QLatin1Char(':'), 1);
        h = h.section(QLatin1Char(':'), 0, 0);
    } else if (h.contains(QLatin1Char(':'))) {
        return false; // a bare IPv6 address is not a valid Host
    }
    if (h.isEmpty()) return false;
    bool ok = true;
    // "localhost:8080" gives 8080, "localhost" gives 0, "localhost:70000" fails. The outputs are
    // written only after every test has passed.
    const uint n = p.isEmpty() ? 0 : p.toUInt(&ok);
    if (!ok || n > 65535) return false;
    *host = normalHost(h);
    *port = quint16(n);
    return true;
}

// The name is what tells a rebinding page's requests from ours; a port, when given, must be ours too.
bool isServed(const QString& hostPort, const ServedOrigin& served) {
    QString host;
    quint16 port = 0;
    // With port 8080 served, "localhost" and "localhost:8080" pass and "localhost:9000" does not.
    return splitHostPort(hostPort, &host, &port) && (port == 0 || port == served.port) &&
           served.hosts.contains(host);
}

// Body types a browser sends across sites without asking the server first.
bool isFormType(const QByteArray& contentType) {
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    return type == "text/plain" || type == "application/x-www-form-urlencoded" ||
           type == "multipart/form-data";
}

// GET, HEAD and OPTIONS skip the cross-site tests, so a handler registered for one of them must
// not change anything.
bool changesState(QHttpServerRequest::Method method) {
    using M = QHttpServerRequest::Method;
    return method != M::Get && method != M::Head && method != M::Options;
}

HttpReply refusal(int status, const QString& why, const QHttpServerRequest& request) {
    qCWarning(lcHttp).noquote() << "refused" << request.url().path() << "from"
                                << request.remoteAddress().toString() << "-" << why;
    return errorReply(status, why);
}

} // namespace

ServedOrigin servedOrigin(const QHostAddress& listening, quint16 port) {
    ServedOrigin served{{}, port};
    const bool any = listening == QHostAddress::Any || listening == QHostAddress::AnyIPv4 ||
                     listening == QHostAddress::AnyIPv6;
    if (any) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses())
            served.hosts.insert(normalHost(a.toString()));
    } else {
        served.hosts.insert(normalHost(listening.toString()));
    }
    // Listening on loopback yields that address and localhost; one network address yields itself
    // and the machine's name; a wildcard yields the interface addresses and both names.
    if (any || listening.isLoopback()) served.hosts.insert(QStringLiteral("localhost"));
    // The machine's own name is not one a web page can make resolve elsewhere.
    if (any || !listening.isLoopback()) {
        const QString name = QHostInfo::localHostName().toLower();
        if (!name.isEmpty()) served.hosts.insert(name);
    }
    return served;
}

std::optional<HttpReply> refuseForeignRequest(const QHttpServerRequest& request, const ServedOrigin& served,
                                              bool takesForms) {
    const QByteArray host = request.value(QByteArrayLiteral("host"));
    if (host.isEmpty() || !isServed(QString::fromUtf8(host), served))
        return refusal(421,
                       QStringLiteral("this server does not answer for the host \"%1\"")
                           .arg(QString::fromUtf8(host.left(100))),
                       request);
    if (!changesState(request.method())) return std::nullopt;
    const QByteArray fetchSite = request.value(QByteArrayLiteral("sec-fetch-site")).trimmed().toLower();
    // The values same-site and cross-site are refused. A client that sends no such header goes on
    // to the Origin test.
    if (!fetchSite.isEmpty() && fetchSite != "same-origin" && fetchSite != "none")
        return refusal(403, QStringLiteral("requests from another site are refused"), request);
    const QByteArray origin = request.value(QByteArrayLiteral("origin")).trimmed();
    if (!origin.isEmpty()) {
        const QUrl url(QString::fromUtf8(origin));
        // QUrl gives an IPv6 host without brackets, which splitHostPort() would reject.
        const QString host =
            url.host().contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(url.host()) : url.host();
        // An Origin leaves out the default port, so 80 is spelled out; left at 0 it would match
        // whatever port is served. An Origin of "null" has no scheme and fails here.
        const bool ours = url.scheme() == QLatin1String("http") && !host.isEmpty() &&
                          isServed(host + QLatin1Char(':') + QString::number(url.port(80)), served);
        if (!ours) return refusal(403, QStringLiteral("requests from another site are refused"), request);
    }
    if (!takesForms && isFormType(request.value(QByteArrayLiteral("content-type"))))
        return refusal(415, QStringLiteral("this path takes JSON; form posts are refused"), request);
    return std::nullopt;
}

} // namespace lingora::server
