/*
 * Sends the readiness message as one datagram over a Unix socket, using plain system calls rather
 * than a systemd library.
 */
#include "service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lingora::server {

bool notifyServiceReady(QString* error) {
    const QByteArray target = qgetenv("NOTIFY_SOCKET");
    if (target.isEmpty()) return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The size must stay below sun_path's so that the copy fits and a path keeps its closing zero
    // byte. Reading target[0] relies on the empty case having returned above.
    if (target.size() >= qsizetype(sizeof address.sun_path) || (target[0] != '/' && target[0] != '@')) {
        *error =
            QStringLiteral("NOTIFY_SOCKET is not a socket address: %1").arg(QString::fromLocal8Bit(target));
        return false;
    }
    std::memcpy(address.sun_path, target.constData(), size_t(target.size()));
    // The kernel marks an abstract address by a zero first byte, which the variable writes as "@".
    if (target[0] == '@') address.sun_path[0] = '\0';
    // Only the bytes in use count, since trailing zeros would become part of an abstract name:
    // "@abc" adds 4 to the offset.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(target.size()));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QStringLiteral("cannot open a socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    static const char message[] = "READY=1";
    const ssize_t sent = sendto(fd, message, sizeof message - 1, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), length);
    // close() may overwrite errno, so it is saved first.
    const int sendError = errno;
    close(fd);
    if (sent < 0) {
        *error = QStringLiteral("cannot tell systemd the server is ready: %1")
                     .arg(QString::fromLocal8Bit(std::strerror(sendError)));
        return false;
    }
    return true;
}

} // namespace lingora::server
