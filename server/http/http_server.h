// Plain HTTP with an exact-path route table; unknown paths answer 404, known paths with another
// method 405, and a handler's failure 500.
#pragma once

#include "request_size_guard.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>

#include <functional>

class QThreadPool;

namespace lingora::server {

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

HttpReply jsonReply(const QJsonDocument& doc, int status = 200);
HttpReply errorReply(int status, const QString& message); // {"error": message}
HttpReply htmlReply(const QString& html, int status = 200);

// What a handler that runs on a worker thread gets of its request.
struct HttpRequestCopy {
    QUrl url;
    QByteArray body;
    QByteArray contentType;
};

class HttpServer final : public QAbstractHttpServer {
  public:
    using Method = QHttpServerRequest::Method;
    using Handler = std::function<HttpReply(const QHttpServerRequest&)>;
    using WorkerHandler = std::function<HttpReply(const HttpRequestCopy&)>;

    // Larger request bodies are answered 413 before they are read (see RequestSizeGuard).
    static constexpr qint64 maxBodyBytes = 4 * 1024 * 1024;

    // Listens on address:port (0: any free port); returns the port, or 0 when it cannot listen.
    // Idle connections are timed on `clock` (the real clock when null; not owned).
    quint16 start(const QHostAddress& address, quint16 port, const ConnectionLimits& limits = {},
                  Clock* clock = nullptr);

    void on(Method method, const QString& path, Handler handler);
    // A route whose work is too slow for the event loop (an engine's process): it runs on the pool
    // and the reply is written back on the event loop, unless the client has gone meanwhile.
    void onWorker(Method method, const QString& path, QThreadPool& pool, WorkerHandler handler);
    // Lets the path take form posts (as the client's own requests do); from another site they are
    // refused all the same. Other paths refuse form bodies.
    void acceptForms(const QString& path) { formPaths_.insert(path); }

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    HttpReply dispatch(const QHttpServerRequest& request) const;
    bool dispatchToWorker(const QHttpServerRequest& request, QTcpSocket* socket);

    struct WorkerRoute {
        QThreadPool* pool;
        WorkerHandler handler;
    };
    QHash<QString, QHash<int, Handler>> routes_;
    QHash<QString, QHash<int, WorkerRoute>> workerRoutes_;
    QSet<QString> formPaths_;
    QSet<QString> servedHosts_; // the Host names requests may give, with servedPort_
    quint16 servedPort_ = 0;
};

} // namespace lingora::server
