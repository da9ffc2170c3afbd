// One QUIC connection over ngtcp2 and GnuTLS, shared by the client session and the server side:
// the TLS session, the single bidirectional message stream with its length-prefix framing, the
// send buffer kept until acknowledged, the expiry timer and the orderly or failed end.
//
// Everything runs on the Qt event loop of the thread that owns the object. The owner feeds it the
// datagrams it reads (receive) and gives it a way to send them (sendPacket). Events for the
// owner's users (handshake done, messages, the end) are delivered from the event loop after the
// ngtcp2 call that produced them has returned, never from inside ngtcp2.
#pragma once

#include "quic_common.h"

#include <QObject>
#include <QTimer>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <deque>
#include <functional>
#include <vector>

namespace lingora::quic {

class QuicConnection : public QObject {
    Q_OBJECT
  public:
    enum class State { Idle, Handshaking, Established, Closed };

    explicit QuicConnection(QObject* parent = nullptr);
    ~QuicConnection() override;

    State state() const { return state_; }
    bool isServer() const { return server_; }
    // The error of a failed end; empty after an orderly close.
    const QString& endError() const { return endError_; }

    // Queues one message on the stream (it goes out once the stream exists). False when closed.
    bool enqueue(const QByteArray& message);
    // Bytes queued but not yet handed to ngtcp2.
    qint64 unsentBytes() const { return qint64(queuedEnd_ - sentOffset_); }
    // Messages queued or in flight and not yet acknowledged by the peer.
    quint32 backlog() const;
    // Time the last write pass that carried message bytes took to produce and send its packets.
    quint64 writeCostUs() const { return writeCostUs_; }
    quint64 smoothedRttUs() const;

    // Ends the connection with a CONNECTION_CLOSE (no error) to the peer.
    void close();

    ngtcp2_conn* conn() const { return conn_; }

  signals:
    void handshakeDone();
    void messageReceived(const QByteArray& message);
    // Acknowledged data moved the backlog down.
    void dataAcked();
    // The connection ended; error is empty for an orderly close by either side.
    void ended(const QString& error);
    void pathValidated(bool ok, const lingora::quic::SocketAddress& local);

  protected:
    // Client side: a new connection to remote from local, verifying the server for hostName.
    QString setUpClient(const SocketAddress& local, const SocketAddress& remote, const QString& hostName,
                        gnutls_certificate_credentials_t credentials, quint64 keepAliveMs,
                        quint64 idleTimeoutMs);
    // Server side: a connection for the client Initial described by header.
    QString setUpServer(const SocketAddress& local, const SocketAddress& remote, const ngtcp2_pkt_hd& header,
                        gnutls_certificate_credentials_t credentials, quint64 idleTimeoutMs,
                        const QByteArray& staticSecret);

    // Feeds one received datagram; sends what the connection has to send.
    void receive(const SocketAddress& local, const SocketAddress& remote, const uint8_t* data, size_t length);
    // Writes every packet the connection can send now and re-arms the expiry timer.
    void flush();
    // Ends the connection with an error (sent to the peer as an internal error when possible).
    void fail(const QString& error, int libError = 0);

    // Sends one datagram on the given path; returns 0 or an errno value.
    virtual int sendPacket(const ngtcp2_path& path, const uint8_t* data, size_t length) = 0;
    // Connection ids this side issues, so a server can route datagrams; the client ignores them.
    virtual void cidIssued(const ngtcp2_cid&) {}
    virtual void cidRetired(const ngtcp2_cid&) {}
    // Runs just before the ended() signal, after the connection is closed.
    virtual void onEnded() {}
    // Logs why the connection ended (an error); a server throttles these, peers being anyone.
    virtual void logEnd(const QString& error);

    // The certificate check of the server's chain (client side); empty accepts.
    std::function<QString(const QByteArray& chainPem)> certificateCheck;

  private:
    struct Outgoing {
        quint64 end; // stream offset just past this message
        QByteArray framed;
    };
    enum class EventKind { Handshake, Message, Acked, PathOk, PathFailed };
    struct Event {
        EventKind kind;
        QByteArray message;
        SocketAddress local;
    };

    static ngtcp2_conn* connOf(ngtcp2_crypto_conn_ref* ref);
    static int onHandshakeCompleted(ngtcp2_conn*, void* self);
    static int onRecvStreamData(ngtcp2_conn*, uint32_t flags, int64_t streamId, uint64_t offset,
                                const uint8_t* data, size_t length, void* self, void* streamData);
    static int onAckedStreamData(ngtcp2_conn*, int64_t streamId, uint64_t offset, uint64_t length, void* self,
                                 void* streamData);
    static int onStreamOpen(ngtcp2_conn*, int64_t streamId, void* self);
    static int onStreamClose(ngtcp2_conn*, uint32_t flags, int64_t streamId, uint64_t appError, void* self,
                             void* streamData);
    static int onStreamReset(ngtcp2_conn*, int64_t streamId, uint64_t finalSize, uint64_t appError,
                             void* self, void* streamData);
    static int onExtendMaxLocalStreamsBidi(ngtcp2_conn*, uint64_t maxStreams, void* self);
    static void onRand(uint8_t* dest, size_t length, const ngtcp2_rand_ctx*);
    static int onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length, void* self);
    static int onStatelessReset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset* reset, void* self);
    static int onRemoveConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* self);
    static int onPathValidation(ngtcp2_conn*, uint32_t flags, const ngtcp2_path* path,
                                ngtcp2_path_validation_result result, void* self);
    static int onVerifyCertificate(gnutls_session_t session);

    ngtcp2_callbacks callbacks() const;
    void configureTls(gnutls_certificate_credentials_t credentials, const QString& sniHost);
    void openStreamIfPossible();
    void onExpiry();
    void armTimer();
    void post(Event event);
    void deliver();
    void finish(const QString& error);
    void sendClose(int libError);
    QString describeReadError(int rv) const;

    bool server_ = false;
    State state_ = State::Idle;
    ngtcp2_conn* conn_ = nullptr;
    gnutls_session_t tls_ = nullptr;
    ngtcp2_crypto_conn_ref connRef_{};
    QByteArray staticSecret_;
    QTimer expiry_;
    QString endError_;
    QString certificateRejection_;
    QString protocolError_;

    int64_t streamId_ = -1;
    MessageReader reader_;
    std::deque<Outgoing> outgoing_; // not yet acknowledged, in stream order
    quint64 queuedEnd_ = 0;         // stream offset after the last queued byte
    quint64 sentOffset_ = 0;        // bytes handed to ngtcp2
    quint64 ackedOffset_ = 0;       // bytes acknowledged by the peer
    quint64 writeCostUs_ = 0;
    bool flushing_ = false;
    bool resetByPeer_ = false;

    std::vector<Event> events_;
    bool deliveryPosted_ = false;
};

} // namespace lingora::quic
