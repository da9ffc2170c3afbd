/*
 * Runs a client QUIC connection on the Qt event loop and offers it as coroutines. A QuicSession
 * handle forwards to a SessionCore, which holds the sockets, the phase and the sends held back,
 * while a ClientConnection does the protocol work and passes its packets back to the core.
 * Connecting goes from name lookup through socket and handshake to Connected; a coroutine that has
 * to wait is parked on a Waiter. Datagrams travel from the socket notifier into the connection,
 * and messages return as signals. The phase reaches Ended through onEnded, which reports to the
 * owner, or through shutdown, which stays silent.
 */
#include "quic_session.h"

#include "async.h"
#include "quic_connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <gnutls/gnutls.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <coroutine>
#include <cstring>
#include <deque>

namespace lingora::quic {

namespace {

// Above this many bytes waiting to leave, sendBuffer waits for the queue to drain.
constexpr qint64 kSendHighWater = 4 * 1024 * 1024;
// Longest one latency measurement attempt may take, name lookup included.
constexpr quint64 kAttemptMs = 2000;

// A completion that a coroutine awaits; resumed from the event loop, never inside the caller.
struct Waiter {
    // Set by the first completion; later ones are ignored, so the first outcome stands.
    bool done = false;
    // Empty means success; any other text is thrown as QuicError by the awaiting coroutine.
    QString error;
    std::coroutine_handle<> handle;
};
using WaiterPtr = std::shared_ptr<Waiter>;

// Settles a waiter once. The coroutine is resumed by a queued call, so it cannot run inside the
// loops of pumpSends or onEnded and change the containers they are walking. A null waiter is
// accepted because shutdown completes connectWaiter_ even when begin never ran.
void complete(const WaiterPtr& w, const QString& error) {
    if (!w || w->done) return;
    w->done = true;
    w->error = error;
    // The context of the queued call is the application, not the core: Qt drops queued calls whose
    // context is deleted, and the coroutine would then stay suspended for good.
    if (auto h = std::exchange(w->handle, {}))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}

// Skips the suspension when the waiter is already done, as after a start that failed inside begin.
// It returns nothing; the coroutine reads waiter->error itself.
struct WaiterAwaiter {
    WaiterPtr w;
    bool await_ready() const noexcept { return w->done; }
    void await_suspend(std::coroutine_handle<> h) { w->handle = h; }
    void await_resume() const noexcept {}
};

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

class SessionCore;

// The connection of a client session; its packets go out through the session's sockets.
class ClientConnection final : public QuicConnection {
  public:
    ClientConnection(SessionCore* core) : QuicConnection(nullptr), core_(core) {}
    using QuicConnection::certificateCheck;
    using QuicConnection::fail;
    using QuicConnection::flush;
    using QuicConnection::receive;
    using QuicConnection::setUpClient;

  protected:
    int sendPacket(const ngtcp2_path& path, const uint8_t* data, size_t length) override;

  private:
    // Not owned; the core is this object's Qt parent and deletes it.
    SessionCore* core_;
};

class SessionCore final : public QObject {
  public:
    // A plain record that is copied freely. A copy does not duplicate the descriptor, so
    // closeSocket must run on just one of the copies.
    struct Socket {
        int fd = -1;
        SocketAddress local;
        QSocketNotifier* notifier = nullptr;
    };

    SessionCore(quint64 keepAliveMs, quint64 idleTimeoutMs)
        : keepAliveMs_(keepAliveMs), idleTimeoutMs_(idleTimeoutMs) {
        metricsTimer_.setTimerType(Qt::CoarseTimer);
        connect(&metricsTimer_, &QTimer::timeout, this, [this] {
            if (onMetrics) onMetrics(metrics());
        });
    }

    ~SessionCore() override {
        shutdown(QStringLiteral("session closed"));
        if (credentials_) gnutls_certificate_free_credentials(credentials_);
    }

    // --- state ---
    enum class Phase { Idle, Resolving, Connecting, Connected, Ended };
    // connectAndListen demands Idle and nothing sets it back to that, so a session that was
    // started or closed cannot connect again.
    Phase phase = Phase::Idle;
    std::function<void(const QByteArray&)> onMessage;
    std::function<void(const QString&)> onError;
    std::function<void()> onClosed;
    std::function<void(const NetworkMetrics&)> onMetrics;
    // Read when the handshake completes, so a later change does not reach the running timer. Zero
    // or less means no periodic metrics.
    int metricsIntervalMs = 1000;
    // When unset, start() reads the rule from the settings.
    std::optional<CertificatePolicy> policy;

    // The backlog adds the sends still held here to those inside the connection: 5 there and 2
    // waiting give 7. Before start() has made the connection, the values are zero.
    NetworkMetrics metrics() const {
        NetworkMetrics m;
        if (conn_) {
            m.queueBacklog = conn_->backlog() + quint32(waitingSends_.size());
            m.writeCostUs = conn_->writeCostUs();
            m.rttUs = conn_->smoothedRttUs();
        }
        return m;
    }

    QString endError() const { return endError_; }
    bool connected() const { return phase == Phase::Connected; }
    // The newest socket is last, so during a migration this is the port being tried, not yet the
    // confirmed one.
    quint16 localPort() const { return sockets_.empty() ? 0 : sockets_.back().local.port(); }

    // Resolves the host when it is a name, then opens the socket and starts the handshake. The
    // waiter completes when the handshake is done or the attempt fails or is closed.
    void begin(const HostPort& target, WaiterPtr waiter) {
        connectWaiter_ = std::move(waiter);
        phase = Phase::Resolving;
        const QHostAddress literal(target.host);
        // An address literal needs no lookup. start() then runs within this call, and the waiter
        // may be done before the caller awaits it.
        if (!literal.isNull()) {
            launch(literal, target);
            return;
        }
        QHostInfo::lookupHost(target.host, this, [this, target](const QHostInfo& info) {
            if (phase != Phase::Resolving) return; // closed meanwhile
            const auto addresses = info.addresses();
            if (info.error() != QHostInfo::NoError || addresses.isEmpty()) {
                shutdown(QStringLiteral("cannot resolve %1: %2").arg(target.host, info.errorString()));
                return;
            }
            // The first address serves unless an IPv4 one exists: of v6 A, v4 B, v4 C the loop
            // picks B.
            QHostAddress host = addresses.first();
            for (const auto& a : addresses)
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    host = a;
                    break;
                }
            launch(host, target);
        });
    }

    // A failed start ends in shutdown, which hands the reason to the connect waiter and calls no
    // handler.
    void launch(const QHostAddress& host, const HostPort& target) {
        const QString why = start(SocketAddress::from(host, target.port), target.host);
        if (!why.isEmpty()) shutdown(why);
    }

    // Returns an empty string on success, otherwise the reason. The order matters: setUpClient
    // needs the socket's local address and the credentials. After a failure the parts already made
    // stay in the members, for shutdown and the destructor to release.
    QString start(const SocketAddress& remote, const QString& hostName) {
        // Both members are set first because openSocket reads them.
        remote_ = remote;
        hostName_ = hostName;
        QString why;
        auto socket = openSocket(&why);
        if (!socket) return why;
        sockets_.push_back(*socket);

        int rv = gnutls_certificate_allocate_credentials(&credentials_);
        if (rv < 0)
            return QStringLiteral("TLS set-up failed: %1").arg(QString::fromUtf8(gnutls_strerror(rv)));
        conn_ = new ClientConnection(this);
        conn_->setParent(this);
        // The callback below captures this copy, so a policy set later does not affect this
        // connection.
        const CertificatePolicy rule = policy ? *policy : CertificatePolicy::fromSettings();
        // An empty result means accepted, so a rejection must carry text; a blank reason is
        // replaced by a fixed one.
        conn_->certificateCheck = [rule, hostName](const QByteArray& chain) -> QString {
            QString reason;
            if (rule.accepts(chain, hostName, &reason)) return {};
            reason = reason.trimmed();
            return reason.isEmpty() ? QStringLiteral("certificate not trusted") : reason;
        };
        connect(conn_, &QuicConnection::handshakeDone, this, &SessionCore::onHandshake);
        // Messages that still arrive after the owner called close() are dropped.
        connect(conn_, &QuicConnection::messageReceived, this, [this](const QByteArray& m) {
            if (phase == Phase::Connected && !userClosed_ && onMessage) onMessage(m);
        });
        // Acknowledged data is the event on which held-back sends are tried again.
        connect(conn_, &QuicConnection::dataAcked, this, &SessionCore::pumpSends);
        connect(conn_, &QuicConnection::ended, this, &SessionCore::onEnded);
        connect(conn_, &QuicConnection::pathValidated, this, &SessionCore::onPathValidated);
        why = conn_->setUpClient(sockets_.back().local, remote_, hostName, credentials_, keepAliveMs_,
                                 idleTimeoutMs_);
        if (!why.isEmpty()) return why;
        // Must precede the flush, since onHandshake ignores its signal in any other phase.
        phase = Phase::Connecting;
        conn_->flush();
        return {};
    }

    // --- sending ---
    QString checkSendable() const {
        // Connecting already counts as sendable, so messages can be queued during the handshake.
        // In that phase conn_ is set, which offer() relies on.
        switch (phase) {
        case Phase::Connecting:
        case Phase::Connected:
            return {};
        case Phase::Ended:
            return endError_.isEmpty() ? QStringLiteral("connection closed")
                                       : QStringLiteral("connection closed: %1").arg(endError_);
        default:
            return QStringLiteral("not connected");
        }
    }

    // True when taken at once; otherwise the message waits with waiter.
    bool offer(const QByteArray& bytes, const WaiterPtr& waiter) {
        // A message must line up behind those already waiting even when there is room, or call
        // order would break. The limit is tested before adding: with 4 MiB less one byte unsent,
        // the next message is still taken whole.
        if (waitingSends_.empty() && conn_->unsentBytes() < kSendHighWater) {
            conn_->enqueue(bytes);
            return true;
        }
        waitingSends_.push_back({bytes, waiter});
        return false;
    }

    // Refills the connection in queue order. The unsent amount is read again on each turn because
    // enqueue changes it.
    void pumpSends() {
        while (!waitingSends_.empty() && conn_ && conn_->state() != QuicConnection::State::Closed &&
               conn_->unsentBytes() < kSendHighWater) {
            // Taken off the queue before enqueue, so a nested call could not send it twice.
            auto next = std::move(waitingSends_.front());
            waitingSends_.pop_front();
            conn_->enqueue(next.bytes);
            // Completion means that the connection has taken the message, not that the peer has
            // received it.
            complete(next.waiter, {});
        }
    }

    // --- packets ---
    int sendDatagram(const ngtcp2_path& path, const uint8_t* data, size_t length) {
        // During a migration there are two sockets, and a packet has to leave by the one whose
        // address the path names. Without a match the newest is used. The sockets are connected,
        // so send needs no destination.
        const auto local = SocketAddress::from(path.local.addr, path.local.addrlen);
        Socket* target = nullptr;
        for (auto& s : sockets_)
            if (s.local == local) target = &s;
        if (!target && !sockets_.empty()) target = &sockets_.back();
        if (!target) return EBADF;
        ssize_t n;
        do {
            n = ::send(target->fd, data, length, 0);
        } while (n < 0 && errno == EINTR);
        if (n >= 0) return 0;
        // Saved first, because the calls made by socketError may overwrite errno.
        const int err = errno;
        // A full send buffer is no fault of the line: the code only goes back to the connection.
        if (err != EAGAIN && err != EWOULDBLOCK) socketError(err);
        return err;
    }

    void onReadable(int fd) {
        // receive() can run the owner's callbacks; the guard ends the loop if the core is gone
        // after one of them.
        QPointer<SessionCore> self(this);
        std::array<uint8_t, 65536> buf;
        // At most 64 datagrams per call, so a busy line does not hold up the event loop. The
        // notifier fires again while data is left.
        for (int i = 0; i < 64 && self; ++i) {
            // Looked up on each turn, since handling the previous datagram may have closed this
            // socket or changed the list.
            Socket* socket = nullptr;
            for (auto& s : sockets_)
                if (s.fd == fd) socket = &s;
            if (!socket || !conn_) return;
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK) socketError(errno);
                return;
            }
            // Copied because receive() may alter sockets_ and leave the pointer dangling.
            const SocketAddress local = socket->local;
            conn_->receive(local, remote_, buf.data(), size_t(n));
        }
    }

    // Called from the middle of sending and receiving, so it only queues its reaction, which runs
    // once those calls have returned. Before the connection is up the reaction is to fail it;
    // afterwards it is to migrate.
    void socketError(int err) {
        if (!conn_ || conn_->state() == QuicConnection::State::Closed) return;
        if (phase != Phase::Connected) {
            // Before the handshake, an unreachable or refusing line fails the attempt at once.
            const QString text = err == ECONNREFUSED
                                     ? QStringLiteral("connection refused by the server")
                                     : QStringLiteral("network error: %1").arg(errnoText(err));
            QMetaObject::invokeMethod(
                this,
                [this, text] {
                    if (conn_) conn_->fail(text);
                },
                Qt::QueuedConnection);
            return;
        }
        // An established connection moves to a fresh socket instead of failing; the idle time-out
        // ends it if the server is really gone.
        if (err == ECONNREFUSED || migrating_) return;
        qCInfo(lcQuic).noquote() << "socket error, moving to a new local socket:" << errnoText(err);
        // With the core as context, the queued call is dropped if the core is deleted first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const QString why = migrate();
                if (!why.isEmpty()) qCWarning(lcQuic).noquote() << "migration failed:" << why;
            },
            Qt::QueuedConnection);
    }

    // On success the caller owns the descriptor and must put it into sockets_ or pass it to
    // closeSocket. On failure it is already closed and why holds the reason.
    std::optional<Socket> openSocket(QString* why) {
        const int fd = ::socket(remote_.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *why = QStringLiteral("cannot open a UDP socket: %1").arg(errnoText(errno));
            return std::nullopt;
        }
        // Connecting a UDP socket sends nothing. It makes the kernel drop datagrams from other
        // senders, report a refused port as ECONNREFUSED, and choose the local address that
        // getsockname reads below.
        if (::connect(fd, remote_.data(), remote_.length) != 0) {
            *why = QStringLiteral("cannot reach %1: %2").arg(hostName_, errnoText(errno));
            ::close(fd);
            return std::nullopt;
        }
        // A request of 2 MiB each way; the kernel may grant less, and the socket works all the
        // same.
        const int bufferBytes = 2 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof(bufferBytes));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof(bufferBytes));
        Socket s;
        s.fd = fd;
        socklen_t len = sizeof(s.local.storage);
        if (::getsockname(fd, s.local.data(), &len) != 0) {
            *why = QStringLiteral("cannot read the local address: %1").arg(errnoText(errno));
            ::close(fd);
            return std::nullopt;
        }
        s.local.length = len;
        s.notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        // Captures the descriptor number, not the record's address, because records move when
        // sockets_ changes.
        connect(s.notifier, &QSocketNotifier::activated, this, [this, fd] { onReadable(fd); });
        return s;
    }

    // The notifier is disabled before the descriptor closes, since the kernel may give the same
    // number to the next socket. It is deleted later because this can run inside its own activated
    // signal.
    void closeSocket(Socket& s) {
        if (s.notifier) {
            s.notifier->setEnabled(false);
            s.notifier->deleteLater();
            s.notifier = nullptr;
        }
        if (s.fd >= 0) ::close(s.fd);
        s.fd = -1;
    }

    // --- migration ---
    QString migrate() {
        if (phase != Phase::Connected || !conn_ || conn_->state() != QuicConnection::State::Established)
            return QStringLiteral("not connected");
        QString why;
        auto socket = openSocket(&why);
        if (!socket) return why;
        // Holds bare pointers into socket and remote_, so both must outlive the call below.
        ngtcp2_path path{
            {socket->local.data(), socket->local.length}, {remote_.data(), remote_.length}, nullptr};
        const int rv = ngtcp2_conn_initiate_migration(conn_->conn(), &path, timestampNs());
        if (rv != 0) {
            // Not yet in sockets_, so nothing else would release it.
            closeSocket(*socket);
            return QString::fromUtf8(ngtcp2_strerror(rv));
        }
        // Listed before the flush, because sendDatagram finds the socket for the new path here.
        sockets_.push_back(*socket);
        // Keeps further socket errors from starting another migration until the path result
        // arrives.
        migrating_ = true;
        qCInfo(lcQuic).noquote() << "migrating to local port" << socket->local.port();
        conn_->flush();
        return {};
    }

    // Success keeps the socket bound to the reported address, failure keeps the others. With old
    // port 5000 and new port 5001, success closes 5000 and failure closes 5001.
    void onPathValidated(bool ok, const SocketAddress& local) {
        migrating_ = false;
        std::vector<Socket> keep;
        for (auto& s : sockets_) {
            const bool isNew = s.local == local;
            if (ok ? isNew : !isNew)
                keep.push_back(s);
            else
                closeSocket(s);
        }
        if (keep.empty()) return; // nothing matched: leave the sockets as they were
        sockets_ = std::move(keep);
        qCInfo(lcQuic).noquote() << (ok ? "path validated, now on local port"
                                        : "path validation failed, staying on port")
                                 << sockets_.back().local.port();
    }

    // --- lifecycle ---
    void onHandshake() {
        if (phase != Phase::Connecting) return;
        phase = Phase::Connected;
        if (metricsIntervalMs > 0) metricsTimer_.start(metricsIntervalMs);
        complete(connectWaiter_, {});
    }

    void onEnded(const QString& error) {
        // The phase being left decides who is told: the connect waiter, or one of the owner's
        // callbacks.
        const Phase was = phase;
        phase = Phase::Ended;
        endError_ = error;
        metricsTimer_.stop();
        for (auto& s : sockets_)
            closeSocket(s);
        sockets_.clear();
        // Needs Ended and endError_ set above, as checkSendable builds its text from them.
        const QString sendError = checkSendable();
        for (auto& w : waitingSends_)
            complete(w.waiter, sendError);
        waitingSends_.clear();
        if (was == Phase::Resolving || was == Phase::Connecting) {
            // An end without a reason still has to fail the connect, since an empty error would
            // read as success.
            complete(connectWaiter_,
                     error.isEmpty() ? QStringLiteral("connection closed during the handshake") : error);
            return;
        }
        if (was != Phase::Connected || userClosed_) {
            // After close() the end counts as orderly whatever the error text. A session closed
            // before it was connected does not call onClosed.
            if (userClosed_ && was == Phase::Connected && onClosed) onClosed();
            return;
        }
        if (error.isEmpty()) {
            if (onClosed) onClosed();
        } else if (onError) {
            onError(error);
        }
    }

    // With a live connection the phase changes only when its ended signal reaches onEnded. While
    // idle or resolving there is none to wait for, so onEnded is called directly and also fails a
    // pending connect.
    void close() {
        if (phase == Phase::Ended) return;
        // Set first, in case closing the connection emits ended within the call.
        userClosed_ = true;
        if (conn_ && conn_->state() != QuicConnection::State::Closed) {
            conn_->close();
        } else {
            onEnded(QStringLiteral("session closed"));
        }
    }

    // Ends everything without calling back into the owner (the last handle is gone).
    void shutdown(const QString& why) {
        onMessage = nullptr;
        onError = nullptr;
        onClosed = nullptr;
        onMetrics = nullptr;
        if (conn_) {
            // Cut before closing, so that onEnded is not entered from here. The sockets close
            // further down, as the connection may still send through them.
            disconnect(conn_, nullptr, this, nullptr);
            conn_->close();
        }
        complete(connectWaiter_, why);
        for (auto& w : waitingSends_)
            complete(w.waiter, why);
        waitingSends_.clear();
        for (auto& s : sockets_)
            closeSocket(s);
        sockets_.clear();
        metricsTimer_.stop();
        phase = Phase::Ended;
        // The earliest reason is kept when shutdown follows another end or runs twice.
        if (endError_.isEmpty()) endError_ = why;
    }

  private:
    struct PendingSend {
        QByteArray bytes;
        WaiterPtr waiter;
    };

    quint64 keepAliveMs_;
    quint64 idleTimeoutMs_;
    SocketAddress remote_;
    QString hostName_;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    // Null until start(). It stays set after the connection has ended, so callers check state() as
    // well.
    ClientConnection* conn_ = nullptr;
    // Newest last. Holds a second entry while a migration is being validated.
    std::vector<Socket> sockets_;
    WaiterPtr connectWaiter_;
    std::deque<PendingSend> waitingSends_;
    QTimer metricsTimer_;
    QString endError_;
    bool userClosed_ = false;
    bool migrating_ = false;
};

// Returns 0 or the errno value of the failed send. Defined here because it needs the complete
// SessionCore.
int ClientConnection::sendPacket(const ngtcp2_path& path, const uint8_t* data, size_t length) {
    return core_->sendDatagram(path, data, length);
}

// --- QuicSession ---

QuicSession::QuicSession(quint64 keepAliveMs, quint64 idleTimeoutMs)
    : core_(new SessionCore(keepAliveMs, idleTimeoutMs)) {}

QuicSession::Ptr QuicSession::newInstance(quint64 keepAliveMs, quint64 idleTimeoutMs) {
    requireInitialized();
    // A time-out of 0 is raised to 1. The private constructor rules out make_shared.
    return Ptr(new QuicSession(keepAliveMs, std::max<quint64>(idleTimeoutMs, 1)));
}

// shutdown silences the callbacks at once, but deletion waits for the event loop: the last handle
// may be dropped inside one of the core's own callbacks.
QuicSession::~QuicSession() {
    core_->shutdown(QStringLiteral("session closed"));
    core_->deleteLater();
}

// Has to be set before start() reads it; with a literal address that happens within
// connectAndListen.
void QuicSession::setCertificatePolicy(CertificatePolicy policy) {
    core_->policy = std::move(policy);
}
void QuicSession::setMessageHandler(std::function<void(const QByteArray&)> handler) {
    core_->onMessage = std::move(handler);
}
void QuicSession::setErrorHandler(std::function<void(const QString&)> handler) {
    core_->onError = std::move(handler);
}
void QuicSession::setClosedHandler(std::function<void()> handler) {
    core_->onClosed = std::move(handler);
}
void QuicSession::setMetricsHandler(std::function<void(const NetworkMetrics&)> handler, int intervalMs) {
    core_->onMetrics = std::move(handler);
    core_->metricsIntervalMs = intervalMs;
}

NetworkMetrics QuicSession::streamMetrics() const {
    return core_->metrics();
}
QString QuicSession::migrate() {
    return core_->migrate();
}
quint16 QuicSession::localPort() const {
    return core_->localPort();
}
bool QuicSession::isConnected() const {
    return core_->connected();
}
void QuicSession::closeSession() {
    core_->close();
}

QCoro::Task<void> QuicSession::connectAndListen(QString addr) {
    requireInitialized();
    // Tested before the address is parsed, and parsing leaves the phase alone, so after an invalid
    // address the session can still be used.
    if (core_->phase != SessionCore::Phase::Idle) throw QuicError(QStringLiteral("session already used"));
    const auto target = parseHostPort(addr);
    if (!target) throw QuicError(QStringLiteral("invalid address: %1").arg(addr));
    auto waiter = std::make_shared<Waiter>();
    core_->begin(*target, waiter);
    // Only the waiter is used from here on: the session may be gone when it completes.
    WaiterAwaiter awaiter{waiter};
    co_await awaiter;
    if (!waiter->error.isEmpty()) throw QuicError(waiter->error);
}

QCoro::Task<void> QuicSession::sendBuffer(QByteArray bytes) {
    requireInitialized();
    const QString why = core_->checkSendable();
    if (!why.isEmpty()) throw QuicError(why);
    if (bytes.size() > qsizetype(kMaxMessageBytes))
        throw QuicError(QStringLiteral("message of %1 bytes exceeds the limit of %2")
                            .arg(bytes.size())
                            .arg(kMaxMessageBytes));
    auto waiter = std::make_shared<Waiter>();
    // Taken at once: the coroutine finishes without suspending and the waiter goes unused.
    if (core_->offer(bytes, waiter)) co_return;
    WaiterAwaiter awaiter{waiter};
    co_await awaiter;
    // The text is set when the session ended while the message was still waiting. Only the waiter
    // is read here, as the session may be gone.
    if (!waiter->error.isEmpty()) throw QuicError(waiter->error);
}

QCoro::Task<std::optional<int>> QuicSession::measureQuicLatency(QString addr, int attempts) {
    requireInitialized();
    std::optional<int> best;
    for (int i = 0; i < std::max(1, attempts); ++i) {
        // Each attempt needs its own session, because a session connects once.
        auto session = newInstance(400, kAttemptMs);
        // The handshake gives up after kAttemptMs on its own; the deadline, a little later, also
        // bounds a slow name lookup.
        QTimer deadline;
        deadline.setSingleShot(true);
        // The raw pointer is valid because the timer is declared after session and so is destroyed
        // before it.
        QObject::connect(&deadline, &QTimer::timeout, [s = session.get()] { s->closeSession(); });
        deadline.start(int(kAttemptMs) + 100);
        QElapsedTimer timer;
        timer.start();
        auto outcome = co_await settle(session->connectAndListen(addr));
        // Read before closing, so the close is not counted. The time includes the name lookup, and
        // an elapsed 0 is raised to 1.
        const int ms = int(std::max<qint64>(1, timer.elapsed()));
        session->closeSession();
        if (outcome.error) {
            qCInfo(lcQuic).noquote() << "latency probe to" << addr << "failed:" << outcome.errorText();
            continue;
        }
        // Failed attempts leave best alone: 48, a failure, then 31 give 31.
        if (!best || ms < *best) best = ms;
    }
    co_return best;
}

} // namespace lingora::quic
