#include "request_size_guard.h"

#include "clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace lingora::server {
namespace {

// A request head longer than this is left to the HTTP parser; only the byte count limits it then.
constexpr qsizetype maxHeadBytes = 64 * 1024;

// What has arrived of the request a connection is sending now.
class RequestProgress final : public QObject {
    Q_OBJECT // findChild tells it from the socket's other children by its meta-object

        public : using QObject::QObject;
    qint64 received = 0;
    QByteArray head;
    qsizetype headBytes = -1; // -1 until the empty line after the headers has arrived
};

constexpr const char* kBusyName = "voxilo.http.busy";

RequestProgress* progressOf(QTcpSocket* socket) {
    return socket->findChild<RequestProgress*>(QString(), Qt::FindDirectChildrenOnly);
}

// The Content-Length the head announces, or -1 when it has none (or none that is a number).
qint64 contentLength(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length") continue;
        bool ok = false;
        const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        return ok ? length : -1;
    }
    return -1;
}

// Closes its connection once nothing has moved on it for the idle time, unless a reply is being
// prepared for it. A child of the socket, so its timer goes with the connection.
class IdleWatch final : public QObject {
  public:
    IdleWatch(QTcpSocket* socket, Clock& clock, qint64 idleMs)
        : QObject(socket), socket_(socket), clock_(clock), idleMs_(idleMs) {
        connect(socket, &QTcpSocket::readyRead, this, &IdleWatch::touch);
        connect(socket, &QTcpSocket::bytesWritten, this, &IdleWatch::touch);
        touch();
    }
    ~IdleWatch() override { clock_.cancel(timer_); }

  private:
    void touch() {
        clock_.cancel(timer_);
        timer_ = clock_.schedule(idleMs_, [this] { expire(); });
    }
    void expire() {
        timer_ = 0;
        if (socket_->findChild<QObject*>(QLatin1String(kBusyName), Qt::FindDirectChildrenOnly)) {
            touch(); // its reply is on the way
            return;
        }
        qCDebug(lcHttp).noquote() << "closing an idle connection from" << socket_->peerAddress().toString();
        socket_->disconnectFromHost();
    }

    QTcpSocket* socket_;
    Clock& clock_;
    qint64 idleMs_;
    Clock::TimerId timer_ = 0;
};

} // namespace

RequestSizeGuard::RequestSizeGuard(qint64 maxBodyBytes, ConnectionLimits limits, Clock* clock,
                                   QObject* parent)
    : QTcpServer(parent), maxBodyBytes_(maxBodyBytes), limits_(limits),
      ownClock_(clock ? nullptr : std::make_unique<RealClock>()), clock_(clock ? clock : ownClock_.get()) {}

RequestSizeGuard::~RequestSizeGuard() {
    // The connections' idle watches cancel their timers on the clock, which must still be there.
    qDeleteAll(findChildren<QTcpSocket*>(QString(), Qt::FindDirectChildrenOnly));
}

void RequestSizeGuard::requestHandled(QTcpSocket* socket) {
    if (RequestProgress* progress = progressOf(socket)) {
        progress->received = 0;
        progress->head.clear();
        progress->headBytes = -1;
    }
}

void RequestSizeGuard::markBusy(QObject* owner) {
    owner->setObjectName(QLatin1String(kBusyName));
}

void RequestSizeGuard::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (!admit(socket)) return;
    watchIdle(socket);
    auto* progress = new RequestProgress(socket);
    // Connected before the HTTP server takes the connection, so this runs first on every read and
    // sees the bytes the server is about to read.
    connect(socket, &QTcpSocket::readyRead, progress, [this, socket, progress] {
        const qint64 fresh = socket->bytesAvailable();
        progress->received += fresh;
        if (progress->headBytes < 0 && progress->head.size() < maxHeadBytes) {
            progress->head += socket->peek(std::min<qint64>(fresh, maxHeadBytes - progress->head.size()));
            const qsizetype end = progress->head.indexOf("\r\n\r\n");
            if (end >= 0) {
                progress->headBytes = end + 4;
                progress->head.truncate(end);
                if (contentLength(progress->head) > maxBodyBytes_) return refuse(socket);
            }
        }
        const qint64 headBytes = progress->headBytes < 0 ? progress->head.size() : progress->headBytes;
        if (progress->received - headBytes > maxBodyBytes_) refuse(socket);
    });
    addPendingConnection(socket);
}

bool RequestSizeGuard::admit(QTcpSocket* socket) {
    const QHostAddress address = socket->peerAddress();
    int& open = perAddress_[address];
    if (open >= limits_.perAddress) {
        if (open == 0) perAddress_.remove(address);
        qCWarning(lcHttp).noquote() << "connection refused:" << address.toString() << "already holds"
                                    << limits_.perAddress << "connections";
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                       QStringLiteral("too many connections from your address (at most %1)")
                                           .arg(limits_.perAddress)}})
                .toJson(QJsonDocument::Compact);
        socket->write(
            "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return false;
    }
    ++open;
    // The count goes with the socket, however the connection ends.
    connect(socket, &QObject::destroyed, this, [this, address] {
        const auto it = perAddress_.find(address);
        if (it != perAddress_.end() && --*it <= 0) perAddress_.erase(it);
    });
    return true;
}

void RequestSizeGuard::watchIdle(QTcpSocket* socket) {
    new IdleWatch(socket, *clock_, qint64(limits_.idleSeconds) * 1000);
}

void RequestSizeGuard::refuse(QTcpSocket* socket) {
    qCWarning(lcHttp) << "request body above" << maxBodyBytes_ << "bytes refused from"
                      << socket->peerAddress().toString();
    // The HTTP server reads nothing more from this connection.
    disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    const QByteArray body =
        QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                   QStringLiteral("request body larger than %1 bytes").arg(maxBodyBytes_)}})
            .toJson(QJsonDocument::Compact);
    socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

} // namespace lingora::server

#include "request_size_guard.moc"
