/*
 * Answers HTTP requests from tables keyed by exact path and method. start() puts a
 * RequestSizeGuard on the listening port and records which hosts and port requests may name; after
 * that handleRequest() takes each request through the origin check, then the worker routes, then
 * the ordinary ones. Ordinary handlers run and reply on the event loop. Worker handlers run on a
 * thread pool with a copy of the request, and their reply is queued back to the event loop, where
 * the socket lives.
 */
#include "http_server.h"

#include "request_origin.h"
#include "request_size_guard.h"

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpSocket>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcHttp, "voxilo.http")

namespace lingora::server {

namespace {

// Holds a worker route's responder on the event loop, as a child of the connection: a connection
// that closes takes its pending reply with it.
class PendingReply final : public QObject {
  public:
    PendingReply(QHttpServerResponder&& responder, QTcpSocket* socket)
        : QObject(socket), responder_(std::move(responder)) {
        // Names this object so that IdleWatch finds it among the socket's children and restarts
        // its timer instead of closing the connection while the handler still works.
        RequestSizeGuard::markBusy(this);
    }
    void send(const HttpReply& reply) {
        responder_.write(reply.body, reply.contentType, QHttpServerResponder::StatusCode(reply.status));
        deleteLater();
    }

  private:
    QHttpServerResponder responder_;
};

// Turns an exception into a 500 reply on the pool thread itself, so the queued call back to the
// event loop has a reply to send in that case too.
HttpReply runGuarded(const HttpServer::WorkerHandler& handler, const HttpRequestCopy& request) {
    try {
        return handler(request);
    } catch (const std::exception& e) {
        qCWarning(lcHttp) << request.url.path() << "failed:" << e.what();
        return errorReply(500, QStringLiteral("server error: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

HttpReply jsonReply(const QJsonDocument& doc, int status) {
    return {status, doc.toJson(QJsonDocument::Compact), "application/json"};
}

HttpReply errorReply(int status, const QString& message) {
    return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}), status);
}

HttpReply htmlReply(const QString& html, int status) {
    return {status, html.toUtf8(), "text/html; charset=utf-8"};
}

quint16 HttpServer::start(const QHostAddress& address, quint16 port, const ConnectionLimits& limits,
                          Clock* clock) {
    auto* guard = new RequestSizeGuard(maxBodyBytes, limits, clock, this);
    if (!guard->listen(address, port)) {
        qCWarning(lcHttp) << "cannot listen:" << guard->errorString();
        delete guard;
        return 0;
    }
    bind(guard);
    // Asks the guard for the port rather than using the argument, because a port of 0 only becomes
    // a real number once listening.
    const ServedOrigin served = servedOrigin(address, guard->serverPort());
    servedHosts_ = served.hosts;
    servedPort_ = served.port;
    return guard->serverPort();
}

void HttpServer::on(Method method, const QString& path, Handler handler) {
    routes_[path][int(method)] = std::move(handler);
}

void HttpServer::onWorker(Method method, const QString& path, QThreadPool& pool, WorkerHandler handler) {
    workerRoutes_[path][int(method)] = {&pool, std::move(handler)};
    // The path is known, so other methods answer 405 as they do for every route.
    routes_[path];
}

bool HttpServer::dispatchToWorker(const QHttpServerRequest& request, QTcpSocket* socket) {
    const auto route = workerRoutes_.constFind(request.url().path());
    if (route == workerRoutes_.constEnd()) return false;
    const auto worker = route->constFind(int(request.method()));
    // A path may have a worker for one method only: GET on /login/confirm falls through here to
    // dispatch(), while POST goes to the pool.
    if (worker == route->constEnd()) return false;
    // QPointer turns null when the socket deletes its child. The worker only carries it; the test
    // and the send happen on the event loop, where the deletion happens too.
    QPointer<PendingReply> pending = new PendingReply(makeResponder(request, socket), socket);
    HttpRequestCopy copy{request.url(), request.body(), request.value(QByteArrayLiteral("content-type"))};
    worker->pool->start([this, pending, copy = std::move(copy), handler = worker->handler] {
        HttpReply reply = runGuarded(handler, copy);
        QMetaObject::invokeMethod(
            this,
            [pending, reply = std::move(reply)] {
                if (pending) pending->send(reply);
            },
            Qt::QueuedConnection);
    });
    return true;
}

HttpReply HttpServer::dispatch(const QHttpServerRequest& request) const {
    const auto route = routes_.constFind(request.url().path());
    if (route == routes_.constEnd()) return errorReply(404, QStringLiteral("no such path"));
    const auto handler = route->constFind(int(request.method()));
    if (handler == route->constEnd())
        return errorReply(405, QStringLiteral("method not allowed on this path"));
    try {
        return (*handler)(request);
    } catch (const std::exception& e) {
        qCWarning(lcHttp) << request.url().path() << "failed:" << e.what();
        return errorReply(500, QStringLiteral("server error: %1").arg(QString::fromUtf8(e.what())));
    }
}

bool HttpServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // Resets the connection's byte count for its next request. Without this, bodies on a kept-open
    // connection would add up: two of 3 MiB would exceed the 4 MiB limit though each fits.
    RequestSizeGuard::requestHandled(socket);
    if (const auto refusal = refuseForeignRequest(request, {servedHosts_, servedPort_},
                                                  formPaths_.contains(request.url().path()))) {
        makeResponder(request, socket)
            .write(refusal->body, refusal->contentType, QHttpServerResponder::StatusCode(refusal->status));
        return true;
    }
    if (dispatchToWorker(request, socket)) return true;
    const HttpReply reply = dispatch(request);
    makeResponder(request, socket)
        .write(reply.body, reply.contentType, QHttpServerResponder::StatusCode(reply.status));
    return true;
}

void HttpServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    const HttpReply reply = errorReply(404, QStringLiteral("no such path"));
    makeResponder(request, socket)
        .write(reply.body, reply.contentType, QHttpServerResponder::StatusCode::NotFound);
}

} // namespace lingora::server
