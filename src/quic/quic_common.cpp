/*
 * Holds what the rest of the QUIC transport builds on. initializeQuic() sets a process-wide flag
 * once the library checks pass, and requireInitialized() throws until then. The address functions
 * convert between Qt and socket forms. frameMessage() and MessageReader are the two halves of one
 * wire format, so a change to the prefix has to be made in both.
 */
#include "quic_common.h"

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/version.h>

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>

Q_LOGGING_CATEGORY(lcQuic, "lingora.quic")

namespace lingora::quic {

namespace {
std::atomic<bool> initialized{false};
}

void initializeQuic() {
    if (initialized.load()) return;
    const ngtcp2_info* info = ngtcp2_version(0);
    // Refuses a library older than the headers compiled against, since its structs and functions
    // may not match them.
    if (!info || info->version_num < NGTCP2_VERSION_NUM)
        throw QuicError(QStringLiteral("QUIC library too old: ngtcp2 %1, built against %2")
                            .arg(QString::fromLatin1(info ? info->version_str : "missing"),
                                 QStringLiteral(NGTCP2_VERSION)));
    // gnutls_check_version() returns null when the loaded library is older than the version asked
    // for; with nullptr it just returns the loaded version.
    if (!gnutls_check_version("3.7.0"))
        throw QuicError(QStringLiteral("QUIC library needs GnuTLS 3.7 or later, found %1")
                            .arg(QString::fromLatin1(gnutls_check_version(nullptr))));
    const int rc = gnutls_global_init();
    if (rc < 0)
        throw QuicError(
            QStringLiteral("GnuTLS initialisation failed: %1").arg(QString::fromUtf8(gnutls_strerror(rc))));
    // Set only after each check has passed, so a call that threw can be tried again.
    initialized.store(true);
    qCInfo(lcQuic).noquote() << "QUIC transport ready: ngtcp2" << info->version_str << "GnuTLS"
                             << gnutls_check_version(nullptr);
}

bool isQuicInitialized() {
    return initialized.load();
}

void requireInitialized() {
    if (!initialized.load()) throw QuicError(QStringLiteral("QUIC library not initialised"));
}

uint64_t timestampNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

SocketAddress SocketAddress::from(const QHostAddress& host, quint16 port) {
    SocketAddress out;
    if (host.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&out.storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        const Q_IPV6ADDR v6 = host.toIPv6Address();
        // Qt gives the IPv6 bytes in network order already, while the IPv4 address below is a
        // host-order number and needs htonl().
        std::memcpy(&a->sin6_addr, &v6, sizeof(a->sin6_addr));
        out.length = sizeof(sockaddr_in6);
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&out.storage);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(host.toIPv4Address());
        out.length = sizeof(sockaddr_in);
    }
    return out;
}

SocketAddress SocketAddress::from(const sockaddr* addr, socklen_t length) {
    SocketAddress out;
    // Caps the copy at the size of storage, so a larger length cannot write past it.
    const socklen_t n = std::min<socklen_t>(length, sizeof(out.storage));
    std::memcpy(&out.storage, addr, n);
    out.length = n;
    return out;
}

QHostAddress SocketAddress::host() const {
    QHostAddress h;
    h.setAddress(data());
    return h;
}

quint16 SocketAddress::port() const {
    if (storage.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    if (storage.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    return 0;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    if (storage.ss_family != other.storage.ss_family) return false;
    if (storage.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
        auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage);
        // Compares port and address only, because padding bytes could make two equal addresses
        // differ in a plain memcmp.
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (storage.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage);
        return a->sin6_port == b->sin6_port &&
               std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return length == other.length && std::memcmp(&storage, &other.storage, length) == 0;
}

std::optional<HostPort> parseHostPort(const QString& text) {
    QString host;
    QString port;
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        const int close = t.indexOf(QLatin1Char(']'));
        // For "[::1]:443" the bracket closes at index 4 and the colon must follow at 5, which
        // gives host "::1" and port "443".
        if (close < 0 || close + 1 >= t.size() || t.at(close + 1) != QLatin1Char(':')) return std::nullopt;
        host = t.mid(1, close - 1);
        port = t.mid(close + 2);
    } else {
        const int colon = t.lastIndexOf(QLatin1Char(':'));
        // Needs exactly one colon with text before it. A bare IPv6 address has several and is
        // refused, as its port could not be told apart.
        if (colon <= 0 || t.indexOf(QLatin1Char(':')) != colon) return std::nullopt;
        host = t.left(colon);
        port = t.mid(colon + 1);
    }
    bool ok = false;
    const uint p = port.toUInt(&ok);
    if (host.isEmpty() || !ok || p == 0 || p > 65535) return std::nullopt;
    return HostPort{host, quint16(p)};
}

QByteArray frameMessage(const QByteArray& message) {
    QByteArray out;
    out.reserve(message.size() + 4);
    const quint32 n = quint32(message.size());
    // Highest byte first: a message of 300 bytes gets the prefix 00 00 01 2C.
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    out.append(message);
    return out;
}

bool MessageReader::feed(const uint8_t* data, size_t length, std::vector<QByteArray>& out, QString* why) {
    buffer_.append(reinterpret_cast<const char*>(data), qsizetype(length));
    qsizetype pos = 0;
    // Stream data arrives in arbitrary pieces, so one call may complete no message or several. pos
    // walks over the complete ones.
    while (buffer_.size() - pos >= 4) {
        const auto* p = reinterpret_cast<const uint8_t*>(buffer_.constData() + pos);
        const quint32 n =
            (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
        // Checked before waiting for the body, so an oversized prefix fails at once instead of
        // letting the buffer grow towards it.
        if (n > kMaxMessageBytes) {
            if (why)
                *why = QStringLiteral("message of %1 bytes exceeds the limit of %2")
                           .arg(n)
                           .arg(kMaxMessageBytes);
            buffer_.clear();
            return false;
        }
        // The body is still incomplete. pos stays at the prefix, which is read again on the next
        // call.
        if (buffer_.size() - pos - 4 < qsizetype(n)) break;
        out.push_back(buffer_.mid(pos + 4, n));
        pos += 4 + qsizetype(n);
    }
    // Cuts the consumed bytes in one go after the loop, which avoids shifting the buffer for each
    // message.
    if (pos > 0) buffer_.remove(0, pos);
    return true;
}

} // namespace lingora::quic
