// The client side of our QUIC transport: one session is one QUIC connection to a line carrying
// whole messages in both directions on a single bidirectional stream.
//
// A session is a reference-counted handle (QuicSession::Ptr); dropping the last handle closes the
// connection. Everything runs on the Qt event loop of the thread that created the session; no call
// blocks it. Messages, the end of the connection and metrics are delivered as callbacks on that loop.
#pragma once

#include "certificate_policy.h"
#include "quic_common.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lingora::quic {

struct NetworkMetrics {
    quint32 queueBacklog = 0; // messages accepted by sendBuffer and not yet acknowledged by the peer
    quint64 writeCostUs = 0;  // time the last write of message bytes took to produce and send its packets
    quint64 rttUs = 0;        // smoothed round-trip time of the connection
};

class SessionCore;

class QuicSession : public std::enable_shared_from_this<QuicSession> {
  public:
    using Ptr = std::shared_ptr<QuicSession>;

    // A new, unconnected session. keepAliveMs: after this long without traffic the connection sends
    // a PING, so a quiet stream keeps its path (and NAT binding) alive and loss is noticed early.
    // idleTimeoutMs: the connection (and a handshake in progress) is declared dead after this long
    // without hearing from the peer; it is also the idle time-out offered to the server.
    // Throws QuicError when the library is not initialised.
    static Ptr newInstance(quint64 keepAliveMs = 400, quint64 idleTimeoutMs = 5000);
    ~QuicSession();
    QuicSession(const QuicSession&) = delete;
    QuicSession& operator=(const QuicSession&) = delete;

    // The server-certificate rule; by default the one of the gRPC channels from the settings.
    void setCertificatePolicy(CertificatePolicy policy);

    // Callbacks, delivered on the event loop. onMessage: each call is exactly one message the
    // server sent, in order. onError: the connection failed after connectAndListen had completed.
    // onClosed: the connection ended in order (closed by either side, closeSession included).
    // At most one of onError and onClosed is called.
    void setMessageHandler(std::function<void(const QByteArray&)> handler);
    void setErrorHandler(std::function<void(const QString&)> handler);
    void setClosedHandler(std::function<void()> handler);
    // Metrics every intervalMs while connected.
    void setMetricsHandler(std::function<void(const NetworkMetrics&)> handler, int intervalMs = 1000);

    // Connects to "host:port" (or "[v6]:port") and completes when the handshake, including the
    // certificate check, is done; fails with QuicError otherwise. A session connects once.
    QCoro::Task<void> connectAndListen(QString addr);

    // Queues one message. Messages go out whole and in call order. Completes when the message is
    // accepted for sending (at once unless several megabytes are still waiting to leave); fails
    // when the session is not connected or the connection breaks.
    QCoro::Task<void> sendBuffer(QByteArray bytes);

    NetworkMetrics streamMetrics() const;

    // Moves the connection to a new local UDP socket (new port) and validates the new path; the old
    // socket stays until the new path is confirmed. Happens on its own when the socket reports a
    // network error. Returns the reason when a migration cannot start.
    QString migrate();
    quint16 localPort() const;
    bool isConnected() const;

    // Closes the connection (the peer is told); the closed callback follows.
    void closeSession();

    // Latency to a line in milliseconds: the fastest of `attempts` QUIC handshakes (at least one),
    // each limited to about 2 s (name lookup included); nothing when none succeeded. Throws QuicError when
    // not initialised.
    static QCoro::Task<std::optional<int>> measureQuicLatency(QString addr, int attempts);

  private:
    QuicSession(quint64 keepAliveMs, quint64 idleTimeoutMs);
    SessionCore* core_;
};

} // namespace lingora::quic
