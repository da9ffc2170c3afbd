// Refuses HTTP requests whose body is larger than the server accepts, before the body is read.
#pragma once

#include "clock.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

namespace lingora::server {

// What one client may hold of the HTTP server: every connection takes a descriptor, which gRPC
// needs as well, so connections that say nothing are closed, and one address cannot hold them all.
struct ConnectionLimits {
    int idleSeconds = 30;
    int perAddress = 64;
};

// The listening socket of the HTTP server. QAbstractHttpServer (Qt 6.4) hands a request to its
// handler only once the whole body is in memory, and on the way holds it more than once (the
// socket's transaction buffer and the parsed body), with no limit of its own. This server sees
// every connection's bytes first: a request that announces a Content-Length above the limit is
// answered 413 as soon as its head has arrived, and one without a length (chunked) as soon as more
// than the limit has arrived; either way the connection is closed and the body never read.
//
// It also holds the connections to their limits: a connection without traffic for the idle time
// (and no reply being prepared for it) is closed, and an address with all its connections open gets
// its next one answered 503 and closed.
class RequestSizeGuard final : public QTcpServer {
  public:
    // Idle time is measured on `clock` (the real one when null; not owned).
    RequestSizeGuard(qint64 maxBodyBytes, ConnectionLimits limits, Clock* clock, QObject* parent = nullptr);
    ~RequestSizeGuard() override;

    // Starts counting afresh for the socket's next request, once its current one has been handled.
    static void requestHandled(QTcpSocket* socket);
    // A reply is being prepared for this connection: it is not idle while `owner` (a child of the
    // socket that goes once the reply is written) lives.
    static void markBusy(QObject* owner);

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    void refuse(QTcpSocket* socket);
    void watchIdle(QTcpSocket* socket);
    // false when the address has all the connections it may hold.
    bool admit(QTcpSocket* socket);

    qint64 maxBodyBytes_;
    ConnectionLimits limits_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    QHash<QHostAddress, int> perAddress_;
};

} // namespace lingora::server
