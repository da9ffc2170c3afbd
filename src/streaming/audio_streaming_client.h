// One transcription session's connection to a recognition line: audio frames out, text back, and
// the supervision that keeps the connection alive and rebuilds it.
#pragma once

#include "audio_frames.h"
#include "audio_messages.h"
#include "clock.h"
#include "line_result.h"
#include "network_metrics.h"
#include "quic_path.h"
#include "quic_probe.h"
#include "recognition_transport.h"
#include "stream_events.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lingora {

struct AppGlobal;
class EventBus;

enum class TransportMode { quic, tcp };
const char* transportModeName(TransportMode mode);

// A recognition line and line mode ("quic" or "tcp") for one client only, used in place of the
// stored "endpoint" and "line_mode" settings, which stay as they are.
struct LineChoice {
    std::optional<QString> endpoint;
    std::optional<QString> mode;
};

// What the client talks to; production() is the real product, tests put fakes in.
struct StreamingEnvironment {
    std::shared_ptr<RecognitionTransport> transport;
    std::shared_ptr<QuicSessionFactory> quic;
    // Every "now" of the client and its timers (watchdog, reconnection).
    Clock* clock = nullptr;
    // Where connection states and responses are published.
    EventBus* bus = nullptr;
    // The stored line ("endpoint") and line mode ("line_mode").
    std::function<std::optional<QString>()> storedLine;
    std::function<QString()> storedMode;
    // Who is sending: the device id, address and version every request carries.
    std::function<const AppGlobal&()> identity;
    // The recognition lines known now.
    std::function<QStringList()> knownLines;
    // Fetches the servers' current lines and keeps them for later connections.
    std::function<QCoro::Task<void>()> refreshLines;
    // The fastest of the lines (latency LineResult::unreachable when none answers); may throw.
    std::function<QCoro::Task<LineResult>(QStringList lines, bool useQuic)> fastestLine;

    static StreamingEnvironment production(std::shared_ptr<RecognitionTransport> transport,
                                           std::shared_ptr<QuicSessionFactory> quic);
};

class AudioStreamingClient {
  public:
    // The connection's life: connecting (a line is being tried), connected (a working stream; audio is
    // sent only now), disconnected (after a failure, usually with the reconnect timer running), and
    // closed (the session has ended it; nothing reconnects any more).
    enum class State { connecting, connected, disconnected, closed };
    // Why a connection failed. Each reason has its own log line and decides whether the failure is
    // published as a transient failure; everything else about a failure is the same.
    enum class Failure { channelState, callError, streamEnded, sendFailed, dead };

    static constexpr qint64 watchdogTickMs = 1000;
    static constexpr qint64 reconnectDelayMs = 1000;
    static constexpr quint64 quicKeepAliveMs = 400;
    static constexpr quint64 quicIdleTimeoutMs = 5000;
    static constexpr quint32 highBacklog = 50;
    static constexpr int heartbeatAfterWholeSeconds = 2; // "more than 2": every 3 s on a 1 s tick
    static constexpr int deadAfterWholeSeconds = 8;      // "more than 8": dead at 9 s
    static constexpr int migrationWholeSeconds = 3;

    // Starts connecting at once (the first _initConnection runs without being awaited).
    explicit AudioStreamingClient(StreamingEnvironment env, LineChoice choice = {});
    // The product's environment over these transports.
    AudioStreamingClient(std::shared_ptr<RecognitionTransport> transport,
                         std::shared_ptr<QuicSessionFactory> quic, LineChoice choice = {});
    ~AudioStreamingClient();
    AudioStreamingClient(const AudioStreamingClient&) = delete;
    AudioStreamingClient& operator=(const AudioStreamingClient&) = delete;

    QCoro::Task<void> sendAudio(QByteArray bytes, QString sessionId, QString language);
    void scheduleReconnect();
    void netWorkChange();
    void clean();
    QCoro::Task<void> closeStream();
    QCoro::Task<void> shutdown();

    State state() const { return state_; }
    bool connected() const { return state_ == State::connected; }
    const QString& endpoint() const { return endpoint_; }
    TransportMode mode() const { return mode_; }
    bool closedByUser() const { return state_ == State::closed; }
    quint64 seqCounter() const { return seqCounter_; }
    // Audio written to the stream that has not reached the network yet (gRPC only).
    std::size_t sendBacklog() const { return call_ ? call_->queuedBytes() : 0; }

    // Exposed for supervision tests; the watchdog and the transports call them.
    void sendKeepAlive();
    void _triggerReconnect();
    // Called for every response received on either transport.
    void _updateActivityState();
    QCoro::Task<void> _initConnection();
    // The QUIC heartbeat on the adopted session.
    QCoro::Task<void> sendQuicKeepALive();

  private:
    void _createGrpcChannel(const QString& line);
    void startGrpcStreaming();
    void _onConnectionEstablished();
    void _startWatchdog();
    void _watchdogTick();
    // The one failure path: marks the connection down, publishes when the reason calls for it,
    // and schedules the reconnection.
    void fail(Failure why, const QString& detail = {});
    void setState(State state);
    // What a QUIC probe started for connection `generation` may do to this client.
    QuicProbe::Hooks quicProbeHooks(quint64 generation);
    // Fails with "Stream closed" without a session.
    static QCoro::Task<void> _sendQuicRequest(std::shared_ptr<QuicPathSession> session,
                                              voxilo::AudioRequest request);
    void _cleanupQuicConnectionResources();
    void _cancelQuicDataSubscription();
    MessageCommon common() const;
    int wholeSecondsSince(qint64 monotonicMs) const;
    template <typename E> void publish(E event) const;

    StreamingEnvironment env_;
    LineChoice choice_;
    std::unique_ptr<RecognitionChannel> channel_;
    std::unique_ptr<RecognitionCall> call_;
    std::shared_ptr<QuicPathSession> quicSession_;        // the adopted session
    std::shared_ptr<QuicPathSession> quicDataSession_;    // whose listen stream the client follows
    std::shared_ptr<QuicPathSession> quicMetricsSession_; // whose metrics the client takes
    std::weak_ptr<QuicPathSession> quicProbing_;          // the session of the latest probe attempt
    std::optional<NetworkMetrics> lastMetrics_;
    TransportMode mode_ = TransportMode::quic;
    QString endpoint_;
    State state_ = State::connecting;
    qint64 lastDataTime_;
    qint64 lastPingTime_;
    std::optional<qint64> migrationStart_;
    Timer watchdog_;
    Timer reconnectTimer_;
    std::optional<QString> lastLanguage_;
    quint64 seqCounter_ = 0;
    RedundancyManager redundancy_;
    // Bumped by every connection attempt, so that a late teardown of an older connection never
    // touches a newer one.
    quint64 generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
