/*
 * Runs one end of a QUIC connection carrying framed messages on a single bidirectional stream. A
 * successful setUpClient() or setUpServer() comes first; then packets enter through receive(),
 * messages through enqueue(), and flush() turns pending data into datagrams for sendPacket(). The
 * ngtcp2 callbacks change state and post events, which deliver() later emits as signals from the
 * event loop. Closing, failing and timing out all end in finish(), which moves to State::Closed
 * once and for good.
 */
#include "quic_connection.h"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>

namespace lingora::quic {

namespace {

// TLS 1.3 only, as QUIC requires, with the AEADs and groups ngtcp2's GnuTLS backend supports.
const char kPriority[] =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:"
    "-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1:%DISABLE_TLS13_COMPAT_MODE";

// Flow-control windows: generous enough that audio never waits for a window update on a
// normal link, bounded so a stalled reader cannot make the peer buffer without limit.
constexpr uint64_t kStreamWindow = 8 * 1024 * 1024;
// A message may be as large as 16 MiB, twice the stream window. It still gets through because
// onRecvStreamData() hands credit back as the pieces arrive, not when the message is complete.
constexpr uint64_t kConnectionWindow = 16 * 1024 * 1024;

QString libError(int rv) {
    return QString::fromUtf8(ngtcp2_strerror(rv));
}

bool randomBytes(uint8_t* dest, size_t length) {
    return gnutls_rnd(GNUTLS_RND_RANDOM, dest, length) == 0;
}

// Encodes the certificates in the order the peer sent them, its own first. One that cannot be
// encoded is left out, and a session without peer certificates gives an empty result. GnuTLS
// allocates each PEM block, hence the gnutls_free() per round.
QByteArray chainToPem(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
    QByteArray pem;
    for (unsigned i = 0; certs && i < count; ++i) {
        gnutls_datum_t out{};
        if (gnutls_pem_base64_encode2("CERTIFICATE", &certs[i], &out) < 0) continue;
        pem.append(reinterpret_cast<const char*>(out.data), int(out.size));
        gnutls_free(out.data);
    }
    return pem;
}

// What both ends offer: one bidirectional stream with our flow-control windows, and the idle
// time-out (also the handshake's limit).
void defaultSettings(quint64 idleTimeoutMs, ngtcp2_settings& settings, ngtcp2_transport_params& params) {
    ngtcp2_settings_default(&settings);
    // ngtcp2 measures all its timers from this value, so it has to come from the same clock as the
    // time stamps passed to later calls.
    settings.initial_ts = timestampNs();
    // ngtcp2 counts in nanoseconds: 30000 ms becomes 30,000,000,000.
    settings.handshake_timeout = idleTimeoutMs * NGTCP2_MILLISECONDS;
    ngtcp2_transport_params_default(&params);
    params.initial_max_streams_bidi = 1;
    params.initial_max_streams_uni = 0;
    params.initial_max_stream_data_bidi_local = kStreamWindow;
    params.initial_max_stream_data_bidi_remote = kStreamWindow;
    params.initial_max_data = kConnectionWindow;
    params.max_idle_timeout = idleTimeoutMs * NGTCP2_MILLISECONDS;
    params.active_connection_id_limit = 4;
}

} // namespace

QuicConnection::QuicConnection(QObject* parent) : QObject(parent) {
    // Single shot, because the next deadline is different each time and armTimer() sets it anew.
    expiry_.setSingleShot(true);
    expiry_.setTimerType(Qt::PreciseTimer);
    connect(&expiry_, &QTimer::timeout, this, &QuicConnection::onExpiry);
}

QuicConnection::~QuicConnection() {
    // The connection holds tls_ as its native handle, so it is deleted before the session it
    // points to.
    if (conn_) ngtcp2_conn_del(conn_);
    if (tls_) gnutls_deinit(tls_);
}

// Looks up conn_ when called, not when registered. That lets configureTls() install the reference
// before ngtcp2 has created the connection.
ngtcp2_conn* QuicConnection::connOf(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

ngtcp2_callbacks QuicConnection::callbacks() const {
    ngtcp2_callbacks cb{};
    // server_ must be set before this runs. Only a client makes the first Initial packet, handles
    // Retry and waits for permission to open a stream.
    if (server_) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
        cb.extend_max_local_streams_bidi = onExtendMaxLocalStreamsBidi;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.handshake_completed = onHandshakeCompleted;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = ngtcp2_crypto_decrypt_cb;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.recv_stream_data = onRecvStreamData;
    cb.acked_stream_data_offset = onAckedStreamData;
    cb.stream_open = onStreamOpen;
    cb.stream_close = onStreamClose;
    cb.stream_reset = onStreamReset;
    cb.rand = onRand;
    cb.get_new_connection_id = onNewConnectionId;
    cb.remove_connection_id = onRemoveConnectionId;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.path_validation = onPathValidation;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.recv_stateless_reset = onStatelessReset;
    return cb;
}

void QuicConnection::configureTls(gnutls_certificate_credentials_t credentials, const QString& sniHost) {
    // Servers send no session tickets on their own after the handshake. QUIC's use of TLS has no
    // EndOfEarlyData message, so both ends turn it off.
    const unsigned flags =
        (server_ ? GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA;
    int rv = gnutls_init(&tls_, flags);
    if (rv != 0)
        throw QuicError(QStringLiteral("TLS set-up failed: %1").arg(QString::fromUtf8(gnutls_strerror(rv))));
    rv = server_ ? ngtcp2_crypto_gnutls_configure_server_session(tls_)
                 : ngtcp2_crypto_gnutls_configure_client_session(tls_);
    if (rv != 0) throw QuicError(QStringLiteral("TLS set-up failed: QUIC crypto hooks"));
    rv = gnutls_priority_set_direct(tls_, kPriority, nullptr);
    if (rv != 0)
        throw QuicError(QStringLiteral("TLS set-up failed: %1").arg(QString::fromUtf8(gnutls_strerror(rv))));
    // GnuTLS stores only the pointer to connRef_, which therefore has to be a member that lives as
    // long as the session. The ngtcp2 hooks and onVerifyCertificate() find their way back to this
    // object through it.
    connRef_.get_conn = connOf;
    connRef_.user_data = this;
    gnutls_session_set_ptr(tls_, &connRef_);
    rv = gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, credentials);
    if (rv != 0)
        throw QuicError(QStringLiteral("TLS set-up failed: %1").arg(QString::fromUtf8(gnutls_strerror(rv))));
    // The terminating zero is not part of the protocol name, so "voxilo-stream" goes out as 13
    // bytes. With the mandatory flag, a peer that shares no protocol fails the handshake.
    gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(kAlpn)),
                        unsigned(sizeof(kAlpn) - 1)};
    gnutls_alpn_set_protocols(tls_, &alpn, 1,
                              server_ ? GNUTLS_ALPN_MANDATORY | GNUTLS_ALPN_SERVER_PRECEDENCE
                                      : GNUTLS_ALPN_MANDATORY);
    if (!server_) {
        // Server name indication carries DNS names only, so a host that parses as an IP address is
        // not sent.
        if (!sniHost.isEmpty() && QHostAddress(sniHost).isNull()) {
            const QByteArray name = sniHost.toUtf8();
            gnutls_server_name_set(tls_, GNUTLS_NAME_DNS, name.constData(), size_t(name.size()));
        }
        gnutls_session_set_verify_function(tls_, onVerifyCertificate);
    }
}

QString QuicConnection::setUpClient(const SocketAddress& local, const SocketAddress& remote,
                                    const QString& hostName, gnutls_certificate_credentials_t credentials,
                                    quint64 keepAliveMs, quint64 idleTimeoutMs) {
    // Decides which flags, hooks and callbacks configureTls() and callbacks() choose, so it comes
    // before both. An empty return value means success; on an error the text says why and state_
    // is left unchanged.
    server_ = false;
    try {
        configureTls(credentials, hostName);
    } catch (const QuicError& e) {
        return e.text();
    }
    // A client has to invent the first destination id, from which both ends derive the keys of the
    // Initial packets. The server then replaces it with an id of its own.
    ngtcp2_cid dcid{};
    ngtcp2_cid scid{};
    dcid.datalen = NGTCP2_MIN_INITIAL_DCIDLEN;
    scid.datalen = kCidLength;
    if (!randomBytes(dcid.data, dcid.datalen) || !randomBytes(scid.data, scid.datalen))
        return QStringLiteral("no random connection id");

    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    defaultSettings(idleTimeoutMs, settings, params);

    ngtcp2_path path{{const_cast<sockaddr*>(local.data()), local.length},
                     {const_cast<sockaddr*>(remote.data()), remote.length},
                     nullptr};
    const auto cb = callbacks();
    const int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                                          &params, nullptr, this);
    if (rv != 0) return libError(rv);
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    // Zero leaves keep-alive off, and a silent connection then ends at the idle time-out.
    if (keepAliveMs > 0) ngtcp2_conn_set_keep_alive_timeout(conn_, keepAliveMs * NGTCP2_MILLISECONDS);
    state_ = State::Handshaking;
    return {};
}

QString QuicConnection::setUpServer(const SocketAddress& local, const SocketAddress& remote,
                                    const ngtcp2_pkt_hd& header, gnutls_certificate_credentials_t credentials,
                                    quint64 idleTimeoutMs, const QByteArray& staticSecret) {
    server_ = true;
    staticSecret_ = staticSecret;
    try {
        configureTls(credentials, {});
    } catch (const QuicError& e) {
        return e.text();
    }
    ngtcp2_cid scid{};
    scid.datalen = kCidLength;
    if (!randomBytes(scid.data, scid.datalen)) return QStringLiteral("no random connection id");

    ngtcp2_settings settings;
    ngtcp2_transport_params params;
    defaultSettings(idleTimeoutMs, settings, params);
    // The id the client invented goes back to it in the transport parameters. The client compares
    // it with what it sent and gives up on a mismatch.
    params.original_dcid = header.dcid;
    params.stateless_reset_token_present = 1;
    // Derived from the secret and the id rather than drawn at random, so the same token can be
    // computed again from those two alone, without any connection state.
    if (ngtcp2_crypto_generate_stateless_reset_token(
            params.stateless_reset_token, reinterpret_cast<const uint8_t*>(staticSecret_.constData()),
            size_t(staticSecret_.size()), &scid) != 0)
        return QStringLiteral("no stateless reset token");

    ngtcp2_path path{{const_cast<sockaddr*>(local.data()), local.length},
                     {const_cast<sockaddr*>(remote.data()), remote.length},
                     nullptr};
    const auto cb = callbacks();
    const int rv = ngtcp2_conn_server_new(&conn_, &header.scid, &scid, &path, header.version, &cb, &settings,
                                          &params, nullptr, this);
    if (rv != 0) return libError(rv);
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    state_ = State::Handshaking;
    // ngtcp2 asks onNewConnectionId() only for further ids, so the first one is announced here,
    // once the connection exists.
    cidIssued(scid);
    return {};
}

// --- ngtcp2 callbacks ---

int QuicConnection::onHandshakeCompleted(ngtcp2_conn*, void* self) {
    auto* c = static_cast<QuicConnection*>(self);
    // openStreamIfPossible() does nothing before State::Established, so the state changes first.
    // If the peer's limit does not allow a stream yet, onExtendMaxLocalStreamsBidi() tries again.
    c->state_ = State::Established;
    c->openStreamIfPossible();
    c->post({EventKind::Handshake, {}, {}});
    return 0;
}

int QuicConnection::onRecvStreamData(ngtcp2_conn* conn, uint32_t flags, int64_t streamId, uint64_t,
                                     const uint8_t* data, size_t length, void* self, void*) {
    auto* c = static_cast<QuicConnection*>(self);
    // The first stream to carry data becomes the connection's only one; data on a different id is
    // a protocol error.
    if (c->streamId_ < 0) c->streamId_ = streamId;
    if (streamId != c->streamId_) {
        c->protocolError_ = QStringLiteral("data on an unexpected stream");
        // The return code cannot carry a text, so the reason waits in protocolError_ until
        // receive() sees the failed read and asks describeReadError() for it.
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    std::vector<QByteArray> messages;
    QString why;
    if (!c->reader_.feed(data, length, messages, &why)) {
        c->protocolError_ = why;
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // FIN means no more bytes will follow, so a partial message left in the reader can no longer
    // be completed.
    if ((flags & NGTCP2_STREAM_DATA_FLAG_FIN) && c->reader_.hasPartial()) {
        c->protocolError_ = QStringLiteral("stream ended inside a message");
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // Posted only after the checks above, so a piece of data that breaks the protocol delivers
    // none of its messages, not even those cut out before the fault.
    for (auto& m : messages)
        c->post({EventKind::Message, std::move(m), {}});
    // The bytes are consumed (copied out), so the peer may send as much again.
    ngtcp2_conn_extend_max_stream_offset(conn, streamId, length);
    // Stream and connection are limited separately and both need their credit back. Without the
    // first the peer would stall after 8 MiB, without the second after 16 MiB.
    ngtcp2_conn_extend_max_offset(conn, length);
    return 0;
}

int QuicConnection::onAckedStreamData(ngtcp2_conn*, int64_t streamId, uint64_t offset, uint64_t length,
                                      void* self, void*) {
    auto* c = static_cast<QuicConnection*>(self);
    if (streamId != c->streamId_) return 0;
    // Frames stay queued until acknowledged, because ngtcp2 keeps pointers into them for
    // resending. With frames ending at 104 and 204, an acknowledgement up to 150 releases the
    // first and keeps the second. The max() keeps the mark from moving backwards.
    c->ackedOffset_ = std::max<quint64>(c->ackedOffset_, offset + length);
    bool popped = false;
    while (!c->outgoing_.empty() && c->outgoing_.front().end <= c->ackedOffset_) {
        c->outgoing_.pop_front();
        popped = true;
    }
    if (popped) c->post({EventKind::Acked, {}, {}});
    return 0;
}

int QuicConnection::onStreamOpen(ngtcp2_conn*, int64_t streamId, void* self) {
    auto* c = static_cast<QuicConnection*>(self);
    if (c->streamId_ < 0) c->streamId_ = streamId;
    return 0;
}

int QuicConnection::onStreamClose(ngtcp2_conn*, uint32_t flags, int64_t streamId, uint64_t appError,
                                  void* self, void*) {
    auto* c = static_cast<QuicConnection*>(self);
    // Only records the reason and lets the connection go on, while a reset of the same stream in
    // onStreamReset() makes the read fail and ends it.
    if (streamId == c->streamId_ && (flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET) && appError != 0)
        c->protocolError_ = QStringLiteral("stream closed by the peer (code %1)").arg(appError);
    return 0;
}

int QuicConnection::onStreamReset(ngtcp2_conn*, int64_t streamId, uint64_t, uint64_t appError, void* self,
                                  void*) {
    auto* c = static_cast<QuicConnection*>(self);
    if (streamId == c->streamId_) {
        c->protocolError_ = QStringLiteral("stream reset by the peer (code %1)").arg(appError);
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    return 0;
}

int QuicConnection::onExtendMaxLocalStreamsBidi(ngtcp2_conn*, uint64_t, void* self) {
    static_cast<QuicConnection*>(self)->openStreamIfPossible();
    return 0;
}

void QuicConnection::onRand(uint8_t* dest, size_t length, const ngtcp2_rand_ctx*) {
    randomBytes(dest, length);
}

int QuicConnection::onNewConnectionId(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t length,
                                      void* self) {
    auto* c = static_cast<QuicConnection*>(self);
    if (!randomBytes(cid->data, length)) return NGTCP2_ERR_CALLBACK_FAILURE;
    cid->datalen = length;
    // A server derives the token from its secret, as for the first id in setUpServer(); otherwise
    // a random one will do. The id is announced last, so one without a token is not passed to
    // cidIssued().
    if (c->server_ && !c->staticSecret_.isEmpty()) {
        if (ngtcp2_crypto_generate_stateless_reset_token(
                token, reinterpret_cast<const uint8_t*>(c->staticSecret_.constData()),
                size_t(c->staticSecret_.size()), cid) != 0)
            return NGTCP2_ERR_CALLBACK_FAILURE;
    } else if (!randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN)) {
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    c->cidIssued(*cid);
    return 0;
}

int QuicConnection::onStatelessReset(ngtcp2_conn*, const ngtcp2_pkt_stateless_reset*, void* self) {
    // receive() sees only that the connection is draining; this flag tells it that a stateless
    // reset was the cause, not a regular close.
    static_cast<QuicConnection*>(self)->resetByPeer_ = true;
    return 0;
}

int QuicConnection::onRemoveConnectionId(ngtcp2_conn*, const ngtcp2_cid* cid, void* self) {
    static_cast<QuicConnection*>(self)->cidRetired(*cid);
    return 0;
}

int QuicConnection::onPathValidation(ngtcp2_conn*, uint32_t, const ngtcp2_path* path,
                                     ngtcp2_path_validation_result result, void* self) {
    auto* c = static_cast<QuicConnection*>(self);
    // Copied because the event is handled later from the event loop, when the path ngtcp2 passed
    // in may be gone. A result other than success, an aborted validation included, is reported as
    // PathFailed.
    const auto local = SocketAddress::from(path->local.addr, path->local.addrlen);
    c->post({result == NGTCP2_PATH_VALIDATION_RESULT_SUCCESS ? EventKind::PathOk : EventKind::PathFailed,
             {},
             local});
    return 0;
}

int QuicConnection::onVerifyCertificate(gnutls_session_t session) {
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
    auto* c = static_cast<QuicConnection*>(ref->user_data);
    if (!c->certificateCheck) return 0;
    const QString why = c->certificateCheck(chainToPem(session));
    if (why.isEmpty()) return 0;
    // The TLS layer reports just a failed handshake, so the text is kept here and
    // describeReadError() looks at it first.
    c->certificateRejection_ = why;
    return GNUTLS_E_CERTIFICATE_VERIFICATION_ERROR;
}

// --- stream and I/O ---

void QuicConnection::openStreamIfPossible() {
    // Reached from two callbacks, so it must do no harm when repeated: once streamId_ is set it
    // returns. The server waits for the client's stream instead.
    if (server_ || streamId_ >= 0 || state_ != State::Established) return;
    int64_t id = -1;
    if (ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) == 0) streamId_ = id;
}

bool QuicConnection::enqueue(const QByteArray& message) {
    if (state_ == State::Closed || state_ == State::Idle) return false;
    QByteArray framed = frameMessage(message);
    // queuedEnd_ is the stream offset after this frame, prefix included: a first message of 100
    // bytes ends at 104. Messages are accepted during the handshake too and wait in the queue
    // until there is a stream.
    queuedEnd_ += quint64(framed.size());
    outgoing_.push_back({queuedEnd_, std::move(framed)});
    flush();
    return true;
}

quint32 QuicConnection::backlog() const {
    // Counts messages not yet fully acknowledged, so those already sent but still in flight are
    // included.
    return quint32(outgoing_.size());
}

quint64 QuicConnection::smoothedRttUs() const {
    if (!conn_) return 0;
    ngtcp2_conn_stat stat{};
    ngtcp2_conn_get_conn_stat(conn_, &stat);
    // ngtcp2 keeps the value in nanoseconds.
    return stat.smoothed_rtt / 1000;
}

void QuicConnection::receive(const SocketAddress& local, const SocketAddress& remote, const uint8_t* data,
                             size_t length) {
    if (state_ == State::Closed || !conn_) return;
    ngtcp2_path path{{const_cast<sockaddr*>(local.data()), local.length},
                     {const_cast<sockaddr*>(remote.data()), remote.length},
                     nullptr};
    ngtcp2_pkt_info info{};
    const int rv = ngtcp2_conn_read_pkt(conn_, &path, &info, data, length, timestampNs());
    if (rv != 0) {
        if (rv == NGTCP2_ERR_DRAINING) {
            // The peer has lost this connection (a restart, most likely); nothing more can pass.
            if (resetByPeer_) {
                finish(server_ ? QStringLiteral("connection reset by the client")
                               : QStringLiteral("connection reset by the server"));
                return;
            }
            ngtcp2_connection_close_error ccerr{};
            ngtcp2_conn_get_connection_close_error(conn_, &ccerr);
            // Code 0 is an orderly close, which ends with an empty error text; a different code is
            // reported along with the peer's reason, if it gave one.
            if (ccerr.error_code == 0) {
                finish({});
            } else {
                const QString reason =
                    QString::fromUtf8(reinterpret_cast<const char*>(ccerr.reason), int(ccerr.reasonlen));
                finish(QStringLiteral("connection closed by the peer (code %1%2)")
                           .arg(ccerr.error_code)
                           .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
            }
            return;
        }
        // ngtcp2 asks for the connection to be dropped silently, so this calls finish() directly
        // and no close packet goes out as it would through fail().
        if (rv == NGTCP2_ERR_DROP_CONN) {
            finish(QStringLiteral("connection dropped"));
            return;
        }
        fail(describeReadError(rv), rv);
        return;
    }
    // Reading can create acknowledgements, handshake data and window updates, or open the way for
    // queued messages. It also moves the timer, which flush() sets again at its end.
    flush();
}

QString QuicConnection::describeReadError(int rv) const {
    // From the most to the least specific: a refused certificate also shows up as a crypto error,
    // and a protocol error as a mere callback failure, so their stored texts take precedence over
    // the code.
    if (!certificateRejection_.isEmpty())
        return QStringLiteral("server certificate rejected: %1").arg(certificateRejection_);
    if (!protocolError_.isEmpty()) return protocolError_;
    if (rv == NGTCP2_ERR_CRYPTO) {
        const uint8_t alert = ngtcp2_conn_get_tls_alert(conn_);
        return QStringLiteral("TLS handshake failed (alert %1)").arg(alert);
    }
    return libError(rv);
}

void QuicConnection::flush() {
    // flushing_ turns away a nested call, which would otherwise enter ngtcp2 while a packet is
    // still being written.
    if (state_ == State::Closed || !conn_ || flushing_) return;
    flushing_ = true;
    const auto started = std::chrono::steady_clock::now();
    const quint64 sentBefore = sentOffset_;
    std::array<uint8_t, 65536> buf;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    bool streamBlocked = false;
    int error = 0;
    for (;;) {
        // Gather the unsent part of the queue, from sentOffset_ on.
        std::array<ngtcp2_vec, 16> vecs{};
        size_t nvecs = 0;
        // When the stream is blocked or has nothing to send, the loop goes on without stream data,
        // so acknowledgements and other control frames still leave.
        const bool haveData = streamId_ >= 0 && !streamBlocked && sentOffset_ < queuedEnd_;
        if (haveData) {
            // Messages are in stream order: skip the ones already handed over without a scan.
            auto it = std::upper_bound(outgoing_.begin(), outgoing_.end(), sentOffset_,
                                       [](quint64 offset, const Outgoing& o) { return offset < o.end; });
            for (; it != outgoing_.end() && nvecs < vecs.size(); ++it) {
                const Outgoing& o = *it;
                const quint64 start = o.end - quint64(o.framed.size());
                // Only the first frame can be partly sent. With sentOffset_ at 150 and a frame of
                // 100 bytes ending at 204, start is 104, so 46 bytes are skipped and 54 remain.
                const quint64 skip = sentOffset_ > start ? sentOffset_ - start : 0;
                vecs[nvecs].base = reinterpret_cast<uint8_t*>(const_cast<char*>(o.framed.constData())) + skip;
                vecs[nvecs].len = size_t(quint64(o.framed.size()) - skip);
                ++nvecs;
            }
        }
        ngtcp2_ssize written = -1;
        ngtcp2_pkt_info info{};
        const int64_t sid = haveData ? streamId_ : -1;
        const ngtcp2_ssize n = ngtcp2_conn_writev_stream(
            conn_, &ps.path, &info, buf.data(), buf.size(), &written, NGTCP2_WRITE_STREAM_FLAG_MORE, sid,
            haveData ? vecs.data() : nullptr, nvecs, timestampNs());
        if (n < 0) {
            // The bytes were taken but the packet still has room, so nothing is sent yet. The next
            // round adds more data or, when none is left, passes stream id -1, which completes the
            // packet.
            if (n == NGTCP2_ERR_WRITE_MORE) {
                sentOffset_ += quint64(written);
                continue;
            }
            if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
                n == NGTCP2_ERR_STREAM_NOT_FOUND) {
                streamBlocked = true;
                continue;
            }
            error = int(n);
            break;
        }
        // A packet without stream data leaves written at -1, which must not be added to the
        // offset.
        if (written > 0) sentOffset_ += quint64(written);
        // Nothing more to send, or congestion control allows no more for now.
        if (n == 0) break;
        // A datagram that could not leave (full socket buffer, network error) counts as lost: loss
        // recovery resends its frames. Writing more now would only lose more; the next
        // acknowledgement or the expiry timer resumes. Socket errors are the owner's business.
        if (sendPacket(ps.path, buf.data(), size_t(n)) != 0) break;
    }
    // The cost of the last pass that carried message bytes, rounded up to whole microseconds.
    if (sentOffset_ != sentBefore) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started)
                .count();
        // 1,500 ns count as 2 µs, so a pass that took any measurable time does not show as zero.
        writeCostUs_ = quint64((ns + 999) / 1000);
    }
    flushing_ = false;
    if (error != 0) {
        fail(libError(error), error);
        return;
    }
    armTimer();
}

void QuicConnection::armTimer() {
    if (state_ == State::Closed || !conn_) return;
    const uint64_t expiry = ngtcp2_conn_get_expiry(conn_);
    const uint64_t now = timestampNs();
    // The largest value means that no deadline is pending.
    if (expiry == UINT64_MAX) {
        expiry_.stop();
        return;
    }
    // Rounded up, because a timer that fires early would find nothing due: 1,200,000 ns left
    // become 2 ms. A deadline already past gives 0 and fires on the next turn of the event loop.
    // The cap of a day, 86,400,000 ms, fits into int.
    const uint64_t ms = expiry <= now ? 0 : (expiry - now + NGTCP2_MILLISECONDS - 1) / NGTCP2_MILLISECONDS;
    expiry_.start(int(std::min<uint64_t>(ms, 24ull * 3600 * 1000)));
}

void QuicConnection::onExpiry() {
    if (state_ == State::Closed || !conn_) return;
    const int rv = ngtcp2_conn_handle_expiry(conn_, timestampNs());
    // An idle connection ends without a close packet. The same code can arrive before the
    // handshake is done, hence the two texts.
    if (rv == NGTCP2_ERR_IDLE_CLOSE) {
        finish(state_ == State::Established ? QStringLiteral("connection timed out: no answer from the peer")
                                            : QStringLiteral("handshake timed out"));
        return;
    }
    if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        finish(QStringLiteral("handshake timed out"));
        return;
    }
    if (rv != 0) {
        fail(libError(rv), rv);
        return;
    }
    // Expiry handling only marks what is due, such as probes and lost data; the packets go out
    // here, and the timer is armed for the next deadline.
    flush();
}

void QuicConnection::sendClose(int libErrorCode) {
    // After a close has been sent or received there is nothing further to announce.
    if (!conn_ || ngtcp2_conn_is_in_closing_period(conn_) || ngtcp2_conn_is_in_draining_period(conn_)) return;
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    // A TLS failure is sent as 0x100 plus the alert number, so alert 42 reaches the peer as 0x12a.
    // Code 0 keeps the default set above, which means no error.
    if (libErrorCode == NGTCP2_ERR_CRYPTO) {
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&ccerr, ngtcp2_conn_get_tls_alert(conn_),
                                                                    nullptr, 0);
    } else if (libErrorCode != 0) {
        ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, libErrorCode, nullptr, 0);
    }
    std::array<uint8_t, 1500> buf;
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info info{};
    const ngtcp2_ssize n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &info, buf.data(), buf.size(),
                                                              &ccerr, timestampNs());
    if (n > 0) sendPacket(ps.path, buf.data(), size_t(n));
}

void QuicConnection::close() {
    if (state_ == State::Closed) return;
    if (state_ != State::Idle) {
        // Whatever is still queued is flushed first, so an orderly close loses no accepted message
        // that fits in the current window.
        flush();
        // The flush may itself have failed and finished the connection, in which case the close
        // packet and the end have been dealt with.
        if (state_ == State::Closed) return;
        sendClose(0);
    }
    finish({});
}

// Ends the connection with an error and tells the peer, if there is one yet. A zero code is sent
// as an internal error, since a close with code 0 would look orderly to the other side.
void QuicConnection::fail(const QString& error, int libErrorCode) {
    if (state_ == State::Closed) return;
    if (state_ != State::Idle && libErrorCode != NGTCP2_ERR_IDLE_CLOSE)
        sendClose(libErrorCode ? libErrorCode : NGTCP2_ERR_INTERNAL);
    finish(error);
}

void QuicConnection::logEnd(const QString& error) {
    qCInfo(lcQuic).noquote() << (server_ ? "server" : "client") << "connection ended:" << error;
}

void QuicConnection::finish(const QString& error) {
    if (state_ == State::Closed) return;
    // Set before anything else, so a nested call through cidRetired() or onEnded() returns at the
    // check above and ended is queued only once.
    state_ = State::Closed;
    endError_ = error;
    expiry_.stop();
    if (!error.isEmpty()) logEnd(error);
    // Connection ids die with the connection, so a server stops routing to it.
    if (conn_) {
        // The count is asked for first, because ngtcp2_conn_get_scid() fills an array the caller
        // has to size.
        std::vector<ngtcp2_cid> cids(ngtcp2_conn_get_num_scid(conn_));
        ngtcp2_conn_get_scid(conn_, cids.data());
        for (const auto& cid : cids)
            cidRetired(cid);
    }
    // Runs at once, while the ended signal waits for the event loop.
    onEnded();
    // The end goes after every event already queued, so messages received before it still arrive.
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            QPointer<QuicConnection> self(this);
            deliver();
            if (self) emit ended(error); // a message handler may have deleted us
        },
        Qt::QueuedConnection);
}

void QuicConnection::post(Event event) {
    events_.push_back(std::move(event));
    // One queued call serves all events posted before it runs. Going through the queue also keeps
    // slots out of the ngtcp2 callbacks, where they could call enqueue() or delete this object in
    // the middle of a read.
    if (deliveryPosted_) return;
    deliveryPosted_ = true;
    QMetaObject::invokeMethod(
        this, [this] { deliver(); }, Qt::QueuedConnection);
}

void QuicConnection::deliver() {
    // Cleared before any signal goes out, so an event posted by a slot schedules a delivery of its
    // own.
    deliveryPosted_ = false;
    // The batch moves to a local variable, because slots may post new events while the loop runs
    // and may even delete this object, members included.
    auto events = std::move(events_);
    events_.clear();
    QPointer<QuicConnection> self(this);
    for (auto& e : events) {
        // Tested before each event, since the slot of the previous one may have deleted the
        // connection.
        if (!self) return;
        switch (e.kind) {
        case EventKind::Handshake:
            emit handshakeDone();
            break;
        case EventKind::Message:
            emit messageReceived(e.message);
            break;
        case EventKind::Acked:
            emit dataAcked();
            break;
        case EventKind::PathOk:
            emit pathValidated(true, e.local);
            break;
        case EventKind::PathFailed:
            emit pathValidated(false, e.local);
            break;
        }
    }
}

} // namespace lingora::quic
