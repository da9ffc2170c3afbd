#include "quic_listener.h"

#include "quic_server.h"
#include "recognition_session.h"
#include "serial_jobs.h"

#include <QCryptographicHash>
#include <QEvent>
#include <QLoggingCategory>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <mutex>

Q_LOGGING_CATEGORY(lcQuicStream, "voxilo.quic")

namespace lingora::server {
namespace {

// As on the gRPC stream: a backlog this long means decoding cannot keep up with the audio.
constexpr size_t kMaxWaitingMessages = 4096;
// Answers sent and not yet acknowledged by the client; past this the client reads nothing and the
// connection is closed rather than queueing answers without end.
constexpr quint32 kMaxUnacknowledgedResponses = 1024;
// Datagrams one readiness report may drop, as many as the endpoint reads at a time.
constexpr int kDropsPerWake = 256;

QString lineHost(int index) {
    return QStringLiteral("127.0.0.%1").arg(index + 1);
}

// The stateless-reset secret: derived from the server's private key, so a server restarted on the
// same data folder can reset the connections of the process before it, and nobody without the key
// can forge those resets. Never logged.
QByteArray statelessResetSecret(const TlsIdentity& identity) {
    return QMessageAuthenticationCode::hash(QByteArrayLiteral("voxilo QUIC stateless reset v1"),
                                            identity.keyPem, QCryptographicHash::Sha256);
}

// One connection's recognition stream. A child of its connection, so it goes with it.
class QuicRecognitionStream final : public QObject {
  public:
    QuicRecognitionStream(RpcContext& ctx, quic::QuicServerConnection* connection);
    ~QuicRecognitionStream() override;

  private:
    // What the decoding jobs share with the stream; the jobs may outlive it.
    struct Shared {
        explicit Shared(RpcContext& ctx)
            : ticket(ctx.streamLimits), session(ctx.devices, ctx.streamStats, ctx.recognizers, &ctx.warmup) {}
        StreamLimits::Ticket ticket; // held while a job may still decode for this stream
        RecognitionSession session;  // used by the jobs only, one at a time
        std::mutex mutex;
        QuicRecognitionStream* owner = nullptr; // while the stream lives
    };

    void onMessage(const QByteArray& bytes);
    // On the event loop, in arrival order of the messages they answer.
    void deliver(const std::vector<voxilo::TextResponse>& responses, int delayMs);
    void send(const std::vector<voxilo::TextResponse>& responses);
    void end(const char* why);
    void refuse(const QString& why);

    RpcContext& ctx_;
    bool admitted_ = false; // the first message has claimed the device's place
    AudioPace pace_;
    QPointer<quic::QuicServerConnection> connection_;
    std::shared_ptr<Shared> shared_;
    SerialJobs jobs_;
    std::optional<Fault> fault_;
    uint64_t faultsSeen_ = 0;
};

QuicRecognitionStream::QuicRecognitionStream(RpcContext& ctx, quic::QuicServerConnection* connection)
    : QObject(connection), ctx_(ctx), connection_(connection), shared_(std::make_shared<Shared>(ctx)),
      jobs_(ctx.decoding) {
    shared_->owner = this;
    ++ctx_.streamStats.streams;
    qCInfo(lcQuicStream).noquote() << "stream" << connection->id() << "from"
                                   << connection->peerAddress().toString() << connection->peerPort();
    QString why;
    if (!shared_->ticket.enter(&why)) {
        refuse(why);
        return;
    }
    connect(connection, &quic::QuicConnection::messageReceived, this, &QuicRecognitionStream::onMessage);
}

// QUIC carries no call status, and an answer would read as an acknowledgement: the connection is
// closed, and the client's reconnection tries again later.
void QuicRecognitionStream::refuse(const QString& why) {
    ++ctx_.streamStats.refused;
    qCWarning(lcQuicStream).noquote() << "refused stream" << connection_->id() << ":" << why;
    connection_->close();
}

QuicRecognitionStream::~QuicRecognitionStream() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
    }
    --ctx_.streamStats.streams;
}

void QuicRecognitionStream::onMessage(const QByteArray& bytes) {
    if (!connection_ || connection_->state() == quic::QuicConnection::State::Closed) return;
    ctx_.env.faults.takeIfChanged(kQuicStreamMethod, &faultsSeen_, &fault_);
    if (fault_ && fault_->status != 0) {
        qCInfo(lcQuicStream) << "knob: closing stream" << connection_->id() << "with status"
                             << fault_->status;
        connection_->close();
        return;
    }
    voxilo::AudioRequest request;
    if (!request.ParseFromArray(bytes.constData(), int(bytes.size()))) {
        ++ctx_.streamStats.messagesRejected;
        qCWarning(lcQuicStream) << "skipped a message that is not an AudioRequest";
        return;
    }
    if (!admitted_) {
        const std::string device = !request.deviceid().empty()
                                       ? "device " + request.deviceid()
                                       : "peer " + connection_->peerAddress().toString().toStdString();
        QString why;
        if (!shared_->ticket.claimDevice(device, &why)) {
            refuse(why);
            return;
        }
        admitted_ = true;
    }
    if (jobs_.waiting() >= kMaxWaitingMessages) {
        ++ctx_.streamStats.overrun;
        end("decoding falls behind the audio");
        return;
    }
    const int priority = pace_.add(request);
    jobs_.post(
        [shared = shared_, request = std::move(request), fault = fault_] {
            std::vector<voxilo::TextResponse> responses;
            try {
                responses = shared->session.answer(request, fault);
            } catch (const std::exception& e) {
                qCWarning(lcQuicStream) << "message skipped:" << e.what();
            }
            if (responses.empty()) return;
            const int delayMs = fault ? fault->delayMs : 0;
            std::lock_guard lock(shared->mutex);
            if (!shared->owner) return; // the connection has gone
            QuicRecognitionStream* stream = shared->owner;
            // Queued to the stream's thread; dropped there if the stream is deleted before it runs.
            QMetaObject::invokeMethod(
                stream,
                [stream, responses = std::move(responses), delayMs] { stream->deliver(responses, delayMs); },
                Qt::QueuedConnection);
        },
        priority);
}

void QuicRecognitionStream::deliver(const std::vector<voxilo::TextResponse>& responses, int delayMs) {
    if (delayMs == 0) {
        send(responses);
        return;
    }
    // Equal delays keep the answers in order.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, responses] { send(responses); });
}

void QuicRecognitionStream::send(const std::vector<voxilo::TextResponse>& responses) {
    if (!connection_ || connection_->state() == quic::QuicConnection::State::Closed) return;
    if (connection_->backlog() > kMaxUnacknowledgedResponses) {
        ++ctx_.streamStats.overrun;
        end("the client does not read its responses");
        return;
    }
    for (const voxilo::TextResponse& response : responses) {
        if (!connection_->send(QByteArray::fromStdString(response.SerializeAsString()))) return;
        ++ctx_.streamStats.responses;
    }
}

void QuicRecognitionStream::end(const char* why) {
    qCWarning(lcQuicStream) << "closing stream" << connection_->id() << ":" << why;
    connection_->close();
}

} // namespace

QuicListener::QuicListener(RpcContext& ctx) : ctx_(ctx) {}

QuicListener::~QuicListener() {
    stop();
}

bool QuicListener::start(const TlsIdentity& identity, quint16 port, QString* error) {
    try {
        quic::initializeQuic();
    } catch (const std::exception& e) {
        *error = QStringLiteral("the QUIC stack cannot be used: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    QStringList failures;
    const QByteArray resetSecret = statelessResetSecret(identity);
    for (int i = 0; i < kLineAddresses; ++i) {
        auto endpoint = std::make_unique<quic::QuicServerEndpoint>();
        endpoint->setStatelessResetSecret(resetSecret);
        QString why;
        if (!endpoint->listen(QHostAddress(lineHost(i)), port, identity.certificatePem, identity.keyPem,
                              &why)) {
            failures << why;
            continue;
        }
        for (QSocketNotifier* notifier : endpoint->findChildren<QSocketNotifier*>())
            notifier->installEventFilter(this);
        connect(endpoint.get(), &quic::QuicServerEndpoint::newConnection, this, &QuicListener::accept);
        endpoints_.push_back(std::move(endpoint));
    }
    if (!failures.isEmpty()) *error = failures.join(QStringLiteral("; "));
    return !endpoints_.empty();
}

void QuicListener::stop() {
    for (auto& endpoint : endpoints_)
        endpoint->close();
    endpoints_.clear();
}

void QuicListener::accept(quic::QuicServerConnection* connection) {
    new QuicRecognitionStream(ctx_, connection);
}

bool QuicListener::dropping() {
    const std::optional<Fault> fault = ctx_.env.faults.peek(kQuicStreamMethod);
    return fault && fault->dropPackets;
}

bool QuicListener::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::SockAct || !dropping()) return false;
    const auto* notifier = static_cast<QSocketNotifier*>(watched);
    std::array<char, 65536> buffer;
    for (int i = 0; i < kDropsPerWake; ++i) {
        const ssize_t n = ::recv(int(notifier->socket()), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n >= 0) ++ctx_.streamStats.datagramsDropped;
    }
    return true;
}

} // namespace lingora::server
