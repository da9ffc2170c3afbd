/*
 * Serves many QUIC connections over one UDP socket and routes each datagram by its destination
 * connection id. The socket notifier drives onReadable, which passes datagrams to dispatch;
 * dispatch finds the connection in byCid_, or accepts a client Initial as a new one, and feeds it.
 * Connections send back through the endpoint's sendTo and keep byCid_ current as ids are issued
 * and retired. When a connection ends, its ended signal leads to forget, which clears its routes
 * and schedules its deletion. Packets for unknown connections may get a rate-limited stateless
 * reset.
 */
#include "quic_server.h"

#include "clock.h"

#include <QSocketNotifier>

#include <gnutls/crypto.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace lingora::quic {

namespace {

// Copies the bytes, so the key stays valid after the receive buffer is reused. The length is
// passed explicitly because a connection id may contain zero bytes.
QByteArray cidKey(const uint8_t* data, size_t length) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
}

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// A stateless reset is shorter than the packet that provoked it, so two endpoints that have both
// lost a connection cannot keep resetting each other, and it is never shorter than kMinResetBytes:
// below that a peer cannot tell it from a truncated short-header packet, so smaller packets get no
// answer. Resets are capped per second: they cost nothing to provoke.
constexpr size_t kMinResetBytes = 41;
// Upper bound of a reset's size; it also sizes the fixed buffers in sendStatelessReset, so the
// length written there must never exceed it.
constexpr size_t kMaxResetBytes = 1 + kCidLength + 32;
constexpr int kMaxResetsPerSecond = 64;
constexpr qsizetype kMinSecretBytes = 16;

} // namespace

// --- QuicServerConnection ---

QuicServerConnection::QuicServerConnection(QuicServerEndpoint* endpoint, quint64 id)
    : QuicConnection(endpoint), endpoint_(endpoint), id_(id) {}

// The destination comes from the path ngtcp2 chose, not from peer_, because a path probe can go to
// an address that is not yet the current one.
int QuicServerConnection::sendPacket(const ngtcp2_path& path, const uint8_t* data, size_t length) {
    return endpoint_->sendTo(SocketAddress::from(path.remote.addr, path.remote.addrlen), data, length);
}

// A client may use any issued id as the destination of later packets, so several keys can lead to
// the same connection.
void QuicServerConnection::cidIssued(const ngtcp2_cid& cid) {
    endpoint_->byCid_.insert(cidKey(cid.data, cid.datalen), this);
}

void QuicServerConnection::cidRetired(const ngtcp2_cid& cid) {
    const QByteArray key = cidKey(cid.data, cid.datalen);
    // The entry is removed only while it still points here, so retiring an id cannot cut the route
    // of another connection that has taken over the same key.
    if (endpoint_->byCid_.value(key) == this) endpoint_->byCid_.remove(key);
}

void QuicServerConnection::feed(const SocketAddress& local, const SocketAddress& remote, const uint8_t* data,
                                size_t length) {
    receive(local, remote, data, length);
    // receive can end the connection, so the path is read only while it is live. Taking the
    // address from ngtcp2's current path instead of from remote keeps a single packet from a new
    // address from changing peer_ before ngtcp2 has switched to it.
    if (conn() && state() != State::Closed) {
        const ngtcp2_path* path = ngtcp2_conn_get_path(conn());
        peer_ = SocketAddress::from(path->remote.addr, path->remote.addrlen);
    }
}

// --- QuicServerEndpoint ---

QuicServerEndpoint::QuicServerEndpoint(QObject* parent) : QObject(parent) {}

QuicServerEndpoint::~QuicServerEndpoint() {
    close();
    if (credentials_) gnutls_certificate_free_credentials(credentials_);
}

// Members describing the socket are set only after bind succeeds, so after a failure fd_ stays -1
// and listen can be tried again.
bool QuicServerEndpoint::listen(const QHostAddress& address, quint16 port, const QByteArray& certPem,
                                const QByteArray& keyPem, QString* error) {
    requireInitialized();
    auto failWith = [error](const QString& why) {
        if (error) *error = why;
        qCWarning(lcQuic).noquote() << "QUIC server cannot listen:" << why;
        return false;
    };
    if (fd_ >= 0) return failWith(QStringLiteral("already listening"));
    if (!credentials_) {
        int rv = gnutls_certificate_allocate_credentials(&credentials_);
        if (rv < 0) return failWith(QString::fromUtf8(gnutls_strerror(rv)));
        gnutls_datum_t cert{reinterpret_cast<unsigned char*>(const_cast<char*>(certPem.constData())),
                            unsigned(certPem.size())};
        gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(keyPem.constData())),
                           unsigned(keyPem.size())};
        rv = gnutls_certificate_set_x509_key_mem(credentials_, &cert, &key, GNUTLS_X509_FMT_PEM);
        if (rv < 0) {
            // Freed and nulled so that the next call allocates afresh and loads the certificate it
            // is given, instead of skipping this block.
            gnutls_certificate_free_credentials(credentials_);
            credentials_ = nullptr;
            return failWith(
                QStringLiteral("bad certificate or key: %1").arg(QString::fromUtf8(gnutls_strerror(rv))));
        }
    }
    // A secret set beforehand, or made by an earlier listen, is kept, so tokens already handed out
    // stay reproducible.
    if (staticSecret_.isEmpty()) {
        staticSecret_.resize(32);
        gnutls_rnd(GNUTLS_RND_RANDOM, staticSecret_.data(), size_t(staticSecret_.size()));
    }
    const SocketAddress bindTo = SocketAddress::from(address, port);
    const int fd = ::socket(bindTo.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return failWith(QStringLiteral("cannot open a UDP socket: %1").arg(errnoText(errno)));
    // 4 MiB each way to absorb bursts. The results are not checked: the system may grant less, and
    // the socket works with smaller buffers too.
    const int bufferBytes = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes));
    if (::bind(fd, bindTo.data(), bindTo.length) != 0) {
        // Saved first, because closing the socket may overwrite errno.
        const int err = errno;
        ::close(fd);
        return failWith(
            QStringLiteral("cannot bind %1:%2: %3").arg(address.toString()).arg(port).arg(errnoText(err)));
    }
    // Reads back the address actually bound: with port 0 the system picks the port, and port()
    // reports it from local_.
    socklen_t len = sizeof(local_.storage);
    ::getsockname(fd, local_.data(), &len);
    local_.length = len;
    fd_ = fd;
    notifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuicServerEndpoint::onReadable);
    qCInfo(lcQuic).noquote() << "QUIC server listening on" << local_.host().toString() << local_.port();
    return true;
}

bool QuicServerEndpoint::setStatelessResetSecret(const QByteArray& secret) {
    // A 15-byte secret is refused and a 16-byte one accepted; on refusal the current secret stays
    // in force.
    if (secret.size() < kMinSecretBytes) {
        qCWarning(lcQuic) << "QUIC server: stateless-reset secret too short, keeping the current one";
        return false;
    }
    staticSecret_ = secret;
    return true;
}

// Connections are closed before the socket because their closing packets go out through sendTo,
// which needs fd_. Calling it again is harmless: the notifier is null and fd_ is -1 by then.
void QuicServerEndpoint::close() {
    const auto open = connections_;
    for (auto* c : open)
        c->close();
    if (notifier_) {
        // Disabled before the descriptor is closed, so Qt does not watch a dead one; deletion is
        // deferred because close may run inside the notifier's own signal.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

QList<QuicServerConnection*> QuicServerEndpoint::connections() const {
    QList<QuicServerConnection*> out;
    // A closed connection stays in connections_ until its ended signal reaches forget, so it is
    // filtered out here.
    for (auto* c : connections_)
        if (c->state() != QuicConnection::State::Closed) out << c;
    return out;
}

void QuicServerEndpoint::onReadable() {
    std::array<uint8_t, 65536> buf;
    // At most 256 reads per wake-up, so a flood cannot starve the event loop; the notifier fires
    // again if datagrams remain. fd_ is checked on each pass in case the endpoint was closed
    // meanwhile.
    for (int i = 0; i < 256 && fd_ >= 0; ++i) {
        SocketAddress remote;
        remote.length = sizeof(remote.storage);
        const ssize_t n =
            ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT, remote.data(), &remote.length);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EAGAIN: drained. Other errors (an ICMP report about one client) concern a single peer;
            // the affected connection times out on its own.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;
        }
        // An empty datagram is legal in UDP but has no first byte for dispatch to examine.
        if (n == 0) continue;
        dispatch(remote, buf.data(), size_t(n));
    }
}

void QuicServerEndpoint::dispatch(const SocketAddress& remote, const uint8_t* data, size_t length) {
    ngtcp2_version_cid vc{};
    // A short header does not carry the length of its connection id, so the fixed length of the
    // ids issued here has to be supplied.
    if (ngtcp2_pkt_decode_version_cid(&vc, data, length, kCidLength) != 0)
        return; // not for us, or a version we lack
    const QByteArray key = cidKey(vc.dcid, vc.dcidlen);
    QuicServerConnection* c = byCid_.value(key);
    if (!c) {
        // A short-header packet for a connection we do not know: most likely one this endpoint (or
        // the process before a restart) has forgotten. Tell its sender.
        if ((data[0] & 0x80) == 0) {
            sendStatelessReset(remote, vc.dcid, vc.dcidlen, length);
            return;
        }
        ngtcp2_pkt_hd header{};
        if (ngtcp2_accept(&header, data, length) != 0) return; // not a client Initial: nothing to route to
        // The id is consumed even if the setup below fails, so ids are unique but may have gaps.
        c = new QuicServerConnection(this, nextId_++);
        c->peer_ = remote;
        const QString why =
            c->setUpServer(local_, remote, header, credentials_, idleTimeoutMs_, staticSecret_);
        if (!why.isEmpty()) {
            logProblem(QStringLiteral("QUIC server cannot accept a connection: ") + why, true);
            delete c;
            return;
        }
        // The client addresses us by its chosen id until it learns ours.
        byCid_.insert(key, c);
        connections_.append(c);
        connect(c, &QuicConnection::handshakeDone, this, [this, c] { emit newConnection(c); });
        // forget uses deleteLater, since this runs inside a signal of the connection being
        // removed.
        connect(c, &QuicConnection::ended, this, [this, c](const QString&) { forget(c); });
    }
    // Late packets can still find a closed connection, as its routes last until forget runs.
    if (c->state() == QuicConnection::State::Closed) return;
    c->feed(local_, remote, data, length);
}

qint64 QuicServerEndpoint::nowMs() const {
    return resetClock_ ? resetClock_->monotonicMs() : qint64(timestampNs() / 1'000'000);
}

void QuicServerEndpoint::logProblem(const QString& line, bool warning) {
    qint64 held = 0;
    // held receives the number of lines suppressed since the last one let through, for the text
    // below, while problemsHeld_ keeps the running total.
    if (!problemLog_.allow(nowMs(), &held)) {
        ++problemsHeld_;
        return;
    }
    ++problemsLogged_;
    const QString text =
        held > 0 ? line + QStringLiteral(" (%1 similar lines before this one not logged)").arg(held) : line;
    if (warning)
        qCWarning(lcQuic).noquote() << text;
    else
        qCInfo(lcQuic).noquote() << text;
}

void QuicServerConnection::logEnd(const QString& error) {
    endpoint_->logProblem(QStringLiteral("server connection ended: ") + error, false);
}

int QuicServerEndpoint::sendTo(const SocketAddress& remote, const uint8_t* data, size_t length) {
    // After close the caller gets an errno value as for any failed send. A full send buffer is
    // also returned as an error, not waited for, since the socket is non-blocking.
    if (fd_ < 0) return EBADF;
    ssize_t n;
    do {
        n = ::sendto(fd_, data, length, 0, remote.data(), remote.length);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? errno : 0;
}

void QuicServerEndpoint::sendStatelessReset(const SocketAddress& remote, const uint8_t* dcid,
                                            size_t dcidLength, size_t triggerLength) {
    if (triggerLength <= kMinResetBytes || dcidLength != kCidLength || staticSecret_.isEmpty()) return;
    const qint64 nowMs = this->nowMs();
    // The window starts with the first reset, not on a fixed grid: if that is at 100 ms, the 65th
    // request before 1100 ms is dropped, and one at 1100 ms opens a new window.
    if (resetsInWindow_ == 0 || nowMs - resetWindowStartMs_ >= 1000) {
        resetWindowStartMs_ = nowMs;
        resetsInWindow_ = 0;
    }
    if (resetsInWindow_ >= kMaxResetsPerSecond) return;
    // Counted before the packet is built, so failed attempts use up the allowance too; resetsSent_
    // counts only those the socket took.
    ++resetsInWindow_;

    ngtcp2_cid cid{};
    cid.datalen = dcidLength;
    std::memcpy(cid.data, dcid, dcidLength);
    std::array<uint8_t, NGTCP2_STATELESS_RESET_TOKENLEN> token{};
    if (ngtcp2_crypto_generate_stateless_reset_token(
            token.data(), reinterpret_cast<const uint8_t*>(staticSecret_.constData()),
            size_t(staticSecret_.size()), &cid) != 0)
        return;
    // One byte shorter than the trigger at most: a 42-byte packet gets no more than 41 bytes back.
    // The token takes the end of the packet and random bytes fill the rest, so it resembles an
    // ordinary short-header packet.
    const size_t total = std::min(triggerLength - 1, kMaxResetBytes);
    std::array<uint8_t, kMaxResetBytes> random{};
    const size_t randomLength = total - NGTCP2_STATELESS_RESET_TOKENLEN;
    if (gnutls_rnd(GNUTLS_RND_NONCE, random.data(), randomLength) != 0) return;
    std::array<uint8_t, kMaxResetBytes> packet{};
    const ngtcp2_ssize n =
        ngtcp2_pkt_write_stateless_reset(packet.data(), total, token.data(), random.data(), randomLength);
    if (n <= 0) return;
    if (sendTo(remote, packet.data(), size_t(n)) == 0) ++resetsSent_;
}

void QuicServerEndpoint::forget(QuicServerConnection* connection) {
    // The whole table is scanned because a connection is reachable under several keys, including
    // the id the client first chose; one left behind would point to a deleted object.
    for (auto it = byCid_.begin(); it != byCid_.end();) {
        if (it.value() == connection)
            it = byCid_.erase(it);
        else
            ++it;
    }
    connections_.removeAll(connection);
    connection->deleteLater();
}

} // namespace lingora::quic
