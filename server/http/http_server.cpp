#include "http_server.h"

#include "request_size_guard.h"

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHttp, "voxilo.http")

namespace lingora::server {

HttpReply jsonReply(const QJsonDocument& doc, int status) {
    return {status, doc.toJson(QJsonDocument::Compact), "application/json"};
}

HttpReply errorReply(int status, const QString& message) {
    return jsonReply(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}), status);
}

HttpReply htmlReply(const QString& html, int status) {
    return {status, html.toUtf8(), "text/html; charset=utf-8"};
}

quint16 HttpServer::start(const QHostAddress& address, quint16 port) {
    auto* guard = new RequestSizeGuard(maxBodyBytes, this);
    if (!guard->listen(address, port)) {
        qCWarning(lcHttp) << "cannot listen:" << guard->errorString();
        delete guard;
        return 0;
    }
    bind(guard);
    return guard->serverPort();
}

void HttpServer::on(Method method, const QString& path, Handler handler) {
    routes_[path][int(method)] = std::move(handler);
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
    RequestSizeGuard::requestHandled(socket);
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
