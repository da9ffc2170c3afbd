// The server side of our QUIC transport: a UDP endpoint that accepts connections with a certificate
// and key, delivers each connection's messages, sends replies on the same stream and follows
// clients that move to a new address (path validation is done by the connection).
//
// Runs on the Qt event loop of the thread that owns it, like the client session.
#pragma once

#include "log_throttle.h"
#include "quic_connection.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

class QSocketNotifier;

namespace lingora {
class Clock;
}

namespace lingora::quic {

class QuicServerEndpoint;

// One accepted client. Owned by its endpoint; deleted (later) once it has ended.
class QuicServerConnection final : public QuicConnection {
    Q_OBJECT
  public:
    quint64 id() const { return id_; }
    // The client's current address (it changes when the client migrates).
    QHostAddress peerAddress() const { return peer_.host(); }
    quint16 peerPort() const { return peer_.port(); }
    // Queues one reply message; false once the connection has ended.
    bool send(const QByteArray& message) { return enqueue(message); }
    using QuicConnection::close;

  protected:
    int sendPacket(const ngtcp2_path& path, const uint8_t* data, size_t length) override;
    void cidIssued(const ngtcp2_cid& cid) override;
    void cidRetired(const ngtcp2_cid& cid) override;
    void logEnd(const QString& error) override;

  private:
    friend class QuicServerEndpoint;
    QuicServerConnection(QuicServerEndpoint* endpoint, quint64 id);
    void feed(const SocketAddress& local, const SocketAddress& remote, const uint8_t* data, size_t length);

    QuicServerEndpoint* endpoint_;
    quint64 id_;
    SocketAddress peer_;
};

class QuicServerEndpoint final : public QObject {
    Q_OBJECT
  public:
    explicit QuicServerEndpoint(QObject* parent = nullptr);
    ~QuicServerEndpoint() override;

    // Binds a UDP socket and starts accepting. Port 0 picks a free port (see port()). Throws
    // QuicError when not initialised; returns false with the reason for a bad certificate or a port
    // that cannot be bound.
    bool listen(const QHostAddress& address, quint16 port, const QByteArray& certPem,
                const QByteArray& keyPem, QString* error = nullptr);
    quint16 port() const { return local_.port(); }
    bool isListening() const { return fd_ >= 0; }
    // Idle time-out of accepted connections (default 30 s).
    void setIdleTimeoutMs(quint64 ms) { idleTimeoutMs_ = ms; }
    // The secret the stateless-reset tokens of issued connection ids are derived from. A process
    // restarted with the same secret on the same port answers packets of the connections it has
    // forgotten with a stateless reset their clients recognise, so they end at once instead of
    // at their idle time-out. Set before listen(); without one, a random secret is made per
    // endpoint. At least 16 bytes; shorter ones are refused (returns false).
    bool setStatelessResetSecret(const QByteArray& secret);
    // The clock of the per-second cap on stateless resets; the monotonic clock of the transport when
    // none is set (tests pass a virtual one). Not owned.
    void setResetClock(lingora::Clock* clock) { resetClock_ = clock; }
    // Stateless resets sent so far.
    quint64 statelessResetsSent() const { return resetsSent_; }
    // Lines logged about connections that failed or ended in error, and lines held back: anyone can
    // send packets that fail (forged Initials), so these lines are throttled.
    quint64 problemsLogged() const { return problemsLogged_; }
    quint64 problemsHeld() const { return problemsHeld_; }
    // Closes every connection (each peer is told) and the socket.
    void close();
    QList<QuicServerConnection*> connections() const;

  signals:
    // A client finished its handshake. Connect to the connection's messageReceived and ended.
    void newConnection(lingora::quic::QuicServerConnection* connection);

  private:
    friend class QuicServerConnection;
    void onReadable();
    void dispatch(const SocketAddress& remote, const uint8_t* data, size_t length);
    int sendTo(const SocketAddress& remote, const uint8_t* data, size_t length);
    void forget(QuicServerConnection* connection);
    void logProblem(const QString& line, bool warning);
    qint64 nowMs() const;
    void sendStatelessReset(const SocketAddress& remote, const uint8_t* dcid, size_t dcidLength,
                            size_t triggerLength);

    int fd_ = -1;
    SocketAddress local_;
    QSocketNotifier* notifier_ = nullptr;
    gnutls_certificate_credentials_t credentials_ = nullptr;
    QByteArray staticSecret_;
    quint64 idleTimeoutMs_ = 30'000;
    quint64 nextId_ = 1;
    lingora::Clock* resetClock_ = nullptr;
    qint64 resetWindowStartMs_ = 0;
    int resetsInWindow_ = 0;
    quint64 resetsSent_ = 0;
    // A few lines a minute about failed connections.
    LogThrottle problemLog_{10, 60'000};
    quint64 problemsLogged_ = 0;
    quint64 problemsHeld_ = 0;
    QHash<QByteArray, QuicServerConnection*> byCid_;
    QList<QuicServerConnection*> connections_;
};

} // namespace lingora::quic
