#include "request_size_guard.h"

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

} // namespace

void RequestSizeGuard::requestHandled(QTcpSocket* socket) {
    if (RequestProgress* progress = progressOf(socket)) {
        progress->received = 0;
        progress->head.clear();
        progress->headBytes = -1;
    }
}

void RequestSizeGuard::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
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
