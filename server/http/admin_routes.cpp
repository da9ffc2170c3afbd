/*
 * Serves the admin routes and makes the token that opens them. addAdminRoutes registers every
 * route through withToken, which answers 401 before the handler runs unless the request carries
 * the token. The handlers then read or change the fault book, the recorded analytics and the
 * stream counters, which they hold by reference, so those objects must outlive the HTTP server's
 * use of the routes. makeAdminToken and writeAdminToken create the token and store it in the data
 * folder for whoever is to use the routes.
 */
#include "admin_routes.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcAdmin, "voxilo.admin")

namespace lingora::server {
namespace {

using Method = HttpServer::Method;

// Nothing is stored unless the whole body parses. Malformed JSON gives a null document, so the
// isObject test refuses it along with arrays; a well-formed object that is no valid fault gets
// parseFault's reason in the 400 reply.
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

// Each event as posted, with its measurement id under "_query"; the clients' analytics secret stays
// in the store.
QJsonArray recordedEvents(AnalyticsStore& analytics) {
    QJsonArray out;
    for (const AnalyticsEvent& e : analytics.all()) {
        // A body that is not a JSON object turns into an empty one, so the event still shows up
        // with its "_query". A "_query" key in the posted body is replaced by the one added here.
        QJsonObject body = QJsonDocument::fromJson(e.body.toUtf8()).object();
        body.insert(QStringLiteral("_query"),
                    QJsonObject{{QStringLiteral("measurement_id"), e.measurementId}});
        out.append(body);
    }
    return out;
}

// The casts give QJsonValue one definite integer type for each counter.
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

// Compares in time independent of where the texts differ.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    // A difference in length does end the comparison early, so the time can tell the length but
    // not the content; every token from makeAdminToken has the same length.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The route, behind the token.
HttpServer::Handler withToken(const QString& token, HttpServer::Handler handler) {
    // `expected` is built once, when the route is registered, and owned by the returned handler,
    // so the token passed in need not live on. The match is exact after trimming: "bearer" in
    // lower case is refused, and a missing header reads as empty and fails on length.
    return
        [expected = "Bearer " + token.toUtf8(), handler = std::move(handler)](const QHttpServerRequest& r) {
            if (!sameSecret(r.value(QByteArrayLiteral("authorization")).trimmed(), expected)) {
                // Logs the path alone, so a mistyped token does not end up in the log.
                qCWarning(lcAdmin) << "request without the admin token refused:" << r.url().path();
                return errorReply(
                    401, QStringLiteral("the admin routes need \"Authorization: Bearer TOKEN\" with "
                                        "the token this server printed at start (VOXILO_ADMIN_TOKEN)"));
            }
            return handler(r);
        };
}

} // namespace

// 32 bytes from the system's random source become 64 hex digits, which fit a header and a text
// file without escaping.
QString makeAdminToken() {
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange counts quint32 values, not bytes: 32 / 4 = 8 of them fill the whole array. The
    // byte count must stay a multiple of 4, or the last bytes would remain uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

QString adminTokenPath(const QString& dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("admin-token"));
}

// On failure returns false and puts the reason in `*error`, which must not be null.
bool writeAdminToken(const QString& dataDir, const QString& token, QString* error) {
    const QString path = adminTokenPath(dataDir);
    // Made afresh, so that it is created with the owner-only permissions and no other.
    QFile::remove(path);
    // NewOnly makes open fail if a file is still there, for example because the removal failed,
    // instead of writing into one with other permissions. Writes are buffered, so a full disk may
    // only show at flush, which is why its result counts too.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(token.toLatin1() + '\n') < 0 || !file.flush()) {
        *error = QStringLiteral("cannot write the admin token to %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void addAdminRoutes(HttpServer& http, FaultBook& faults, AnalyticsStore& analytics,
                    const StreamStats& streams, const QString& token) {
    // This helper borrows `http` and `token` just for the length of this call. Registering through
    // it is what puts a route behind the token; a direct http.on would leave it open.
    const auto on = [&http, &token](Method method, const QString& path, HttpServer::Handler handler) {
        http.on(method, path, withToken(token, std::move(handler)));
    };
    on(Method::Post, QStringLiteral("/admin/fault"),
       [&faults](const QHttpServerRequest& r) { return setFault(r, faults); });
    on(Method::Get, QStringLiteral("/admin/faults"), [&faults](const QHttpServerRequest&) {
        QJsonArray out;
        for (const Fault& fault : faults.all())
            out.append(faultToJson(fault));
        return jsonReply(QJsonDocument(out));
    });
    // Clears the faults only; recorded analytics and stream counters stay as they are.
    on(Method::Post, QStringLiteral("/admin/reset"), [&faults](const QHttpServerRequest&) {
        faults.clear();
        return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), true}}));
    });
    on(Method::Get, QStringLiteral("/admin/analytics"), [&analytics](const QHttpServerRequest&) {
        return jsonReply(QJsonDocument(recordedEvents(analytics)));
    });
    on(Method::Get, QStringLiteral("/admin/stream-stats"),
       [&streams](const QHttpServerRequest&) { return jsonReply(QJsonDocument(streamStats(streams))); });
}

} // namespace lingora::server
