// Refuses HTTP requests whose body is larger than the server accepts, before the body is read.
#pragma once

#include <QTcpServer>

class QTcpSocket;

namespace lingora::server {

// The listening socket of the HTTP server. QAbstractHttpServer (Qt 6.4) hands a request to its
// handler only once the whole body is in memory, and on the way holds it more than once (the
// socket's transaction buffer and the parsed body), with no limit of its own. This server sees
// every connection's bytes first: a request that announces a Content-Length above the limit is
// answered 413 as soon as its head has arrived, and one without a length (chunked) as soon as more
// than the limit has arrived; either way the connection is closed and the body never read.
class RequestSizeGuard final : public QTcpServer {
  public:
    explicit RequestSizeGuard(qint64 maxBodyBytes, QObject* parent = nullptr)
        : QTcpServer(parent), maxBodyBytes_(maxBodyBytes) {}

    // Starts counting afresh for the socket's next request, once its current one has been handled.
    static void requestHandled(QTcpSocket* socket);

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    void refuse(QTcpSocket* socket);

    qint64 maxBodyBytes_;
};

} // namespace lingora::server
