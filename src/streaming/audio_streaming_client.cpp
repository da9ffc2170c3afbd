#include "audio_streaming_client.h"

#include "app_global.h"
#include "async.h"
#include "latency_service.h"
#include "logging.h"
#include "rpc_selector.h"
#include "runtime.h"
#include "storage.h"

namespace lingora {

const char* transportModeName(TransportMode mode) {
    return mode == TransportMode::quic ? "quic" : "tcp";
}

namespace {
QCoro::Task<void> refreshRecognitionLines() {
    const QStringList lines = co_await AudioSelector::loadAllStt();
    Runtime::global().recognitionLines = lines;
}
} // namespace

AudioStreamingClient::AudioStreamingClient(std::shared_ptr<RecognitionTransport> transport,
                                           std::shared_ptr<QuicPath> quic, LineChoice choice)
    : transport_(std::move(transport)), quic_(std::move(quic)), choice_(std::move(choice)),
      lastDataTime_(Runtime::clock().monotonicMs()), lastPingTime_(lastDataTime_) {
    spawn(_initConnection());
}

AudioStreamingClient::~AudioStreamingClient() {
    *alive_ = false;
}

int AudioStreamingClient::wholeSecondsSince(qint64 monotonicMs) {
    return int((Runtime::clock().monotonicMs() - monotonicMs) / 1000);
}

MessageCommon AudioStreamingClient::common() const {
    return MessageCommon::from(Runtime::global(), lastLanguage_, Runtime::clock().nowUs());
}

void AudioStreamingClient::setState(State state) {
    // Closed is final: a late step of an old connection cannot reopen it.
    if (state_ != State::closed) state_ = state;
}

QCoro::Task<void> AudioStreamingClient::_initConnection() {
    auto alive = alive_;
    const quint64 generation = ++generation_;
    setState(State::connecting);
    mode_ = TransportMode::quic;
    const auto stored = choice_.endpoint ? choice_.endpoint : Runtime::storage().getEndpoint();
    const QString lineMode = choice_.mode ? *choice_.mode : Runtime::storage().getMode();
    QString line;
    if (!stored || isBlank(*stored)) {
        // The refreshed list serves later connections; this one measures the current list.
        spawn(refreshRecognitionLines());
        auto best = co_await settle(LatencyService::instance().findBestEndpoint(
            Runtime::global().recognitionLines, lineMode == QLatin1String("quic")));
        if (!*alive || generation != generation_) co_return;
        if (!best.error) line = best.value->endpoint;
    } else {
        line = *stored;
    }
    endpoint_ = line;
    if (lineMode == QLatin1String("quic")) {
        Stopwatch watch;
        auto attempt = co_await settle(
            withTimeout<bool>(quic_->tryConnect(line), quicAttemptMs, QStringLiteral("QUIC timed out")));
        if (!*alive || generation != generation_) co_return;
        qCInfo(lcStream).noquote() << QStringLiteral("QUIC 尝试耗时: %1 ms").arg(watch.elapsedMs());
        if (!attempt.error && *attempt.value) {
            mode_ = TransportMode::quic;
            _onConnectionEstablished();
            co_return;
        }
        _cleanupQuicConnectionResources();
        qCInfo(lcStream).noquote() << "⚠️ [Client] switching to gRPC...";
    }
    mode_ = TransportMode::tcp;
    _createGrpcChannel(line);
}

void AudioStreamingClient::_createGrpcChannel(const QString& line) {
    const auto ep = Endpoint::parse(line, -1);
    if (!ep || ep->port <= 0) {
        qCWarning(lcStream).noquote() << "[Client] not a line (host:port):" << line;
        return; // disconnected until the next reconnect trigger
    }
    channel_ = transport_->openChannel(*ep);
    auto alive = alive_;
    channel_->watchState([this, alive](ConnectionState state) {
        if (!*alive) return;
        AudioStreamStatusEvent e;
        e.state = state;
        e.push();
        if (state == ConnectionState::TransientFailure || state == ConnectionState::Shutdown)
            fail(Failure::channelState, QString::fromLatin1(connectionStateName(state)));
    });
    startGrpcStreaming();
}

void AudioStreamingClient::startGrpcStreaming() {
    seqCounter_ = 0;
    auto alive = alive_;
    StreamCallbacks callbacks;
    callbacks.onResponse = [this, alive](const voxilo::TextResponse& response) {
        if (!*alive) return;
        if (!connected()) _onConnectionEstablished();
        _updateActivityState();
        ResponseStreamEvent e;
        e.response = response;
        e.push();
    };
    callbacks.onError = [this, alive](const QString& error) {
        if (*alive) fail(Failure::callError, error);
    };
    callbacks.onEnd = [this, alive]() {
        if (*alive) fail(Failure::streamEnded);
    };
    call_ = channel_->startCall(std::move(callbacks));
    call_->write(audio_messages::grpcConfiguration(common()));
    qCInfo(lcStream).noquote() << "✉️ [gRPC] Sent initial configuration request to start stream.";
}

void AudioStreamingClient::fail(Failure why, const QString& detail) {
    bool publish = false;
    switch (why) {
    case Failure::channelState: // the state watch has published the state itself
        qCInfo(lcStream).noquote() << "Connection lost (gRPC). connected false" << detail;
        break;
    case Failure::callError:
        qCInfo(lcStream).noquote() << "Exception in streaming: " + detail;
        publish = true;
        break;
    case Failure::streamEnded:
        qCInfo(lcStream).noquote() << "Stream closed by server. Initiating reconnect.";
        if (call_) call_->closeWrites();
        break;
    case Failure::sendFailed:
        qCInfo(lcStream).noquote() << "sendAudio connected false" << detail;
        break;
    case Failure::dead: // judged by the watchdog; only a connected client can die
        if (state_ != State::connected) return;
        publish = true;
        break;
    }
    if (publish) {
        AudioStreamStatusEvent e;
        e.state = ConnectionState::TransientFailure;
        e.push();
    }
    scheduleReconnect();
}

QCoro::Task<void> AudioStreamingClient::sendAudio(QByteArray bytes, QString sessionId, QString language) {
    lastLanguage_ = language;
    if (!connected()) {
        qCDebug(lcStream) << "Connection is not established.";
        co_return;
    }
    auto alive = alive_;
    if (mode_ == TransportMode::quic) {
        const QList<QByteArray> frames = redundancy_.processAll(cutChunk(bytes, true));
        for (const QByteArray& frame : frames) {
            auto message =
                audio_messages::quicAudioFrame(common(), frame, sessionId, seqCounter_++, lastMetrics_);
            auto sent = co_await settle(quic_->send(std::move(message)));
            if (!*alive) co_return;
            if (sent.error) {
                fail(Failure::sendFailed, sent.errorText());
                co_return;
            }
        }
        co_return;
    }
    if (!call_) co_return;
    // Usually one piece; a chunk too long for one frame goes out as consecutive frames.
    for (const QByteArray& piece : cutChunk(bytes, false))
        call_->write(audio_messages::grpcAudioFrame(common(), redundancy_.process(piece), sessionId));
}

void AudioStreamingClient::clean() {
    watchdog_.cancel();
    state_ = State::closed;
}

QCoro::Task<void> AudioStreamingClient::closeStream() {
    if (auto call = std::move(call_)) {
        call->closeWrites();
        call->cancel();
    }
    co_return;
}

QCoro::Task<void> AudioStreamingClient::shutdown() {
    auto alive = alive_;
    const quint64 generation = generation_;
    watchdog_.cancel();
    if (channel_) channel_->cancelStateWatch();
    reconnectTimer_.cancel();
    if (auto channel = std::move(channel_)) co_await channel->shutdown();
    if (!*alive || generation != generation_) co_return;
    _cleanupQuicConnectionResources();
    if (state_ == State::connected) setState(State::disconnected);
}

void AudioStreamingClient::_cleanupQuicConnectionResources() {
    quic_->release();
    lastMetrics_.reset();
}

// --- supervision ---------------------------------------------------------------------------

void AudioStreamingClient::_onConnectionEstablished() {
    if (state_ == State::closed) return;
    state_ = State::connected;
    lastDataTime_ = lastPingTime_ = Runtime::clock().monotonicMs();
    migrationStart_.reset();
    _startWatchdog();
}

void AudioStreamingClient::_startWatchdog() {
    watchdog_.startPeriodic(watchdogTickMs, [this] { _watchdogTick(); });
}

void AudioStreamingClient::_watchdogTick() {
    if (!connected()) return;
    if (wholeSecondsSince(lastPingTime_) > heartbeatAfterWholeSeconds) {
        sendKeepAlive();
        lastPingTime_ = Runtime::clock().monotonicMs();
    }
    int threshold = deadAfterWholeSeconds;
    if (migrationStart_) {
        if (wholeSecondsSince(*migrationStart_) > migrationWholeSeconds) {
            qCWarning(lcStream).noquote() << "⚠️ [Watchdog] Migration check timed out (3s strict limit).";
            _triggerReconnect();
            return;
        }
        threshold = migrationWholeSeconds;
    }
    const int silent = wholeSecondsSince(lastDataTime_);
    if (silent > threshold) {
        qCWarning(lcStream).noquote()
            << QStringLiteral(
                   "❌ [Watchdog] Connection Dead! No data received for %1 seconds (Threshold: %2).")
                   .arg(silent)
                   .arg(threshold);
        _triggerReconnect();
    }
}

void AudioStreamingClient::sendKeepAlive() {
    if (!connected()) return;
    qCInfo(lcStream).noquote() << "💓 [Heartbeat] Sending Ping... " +
                                      QString::fromLatin1(transportModeName(mode_));
    if (mode_ == TransportMode::tcp) {
        if (call_) call_->write(audio_messages::grpcHeartbeat(common()));
    } else {
        spawn(quic_->send(audio_messages::quicHeartbeat(common(), seqCounter_++, lastMetrics_)));
    }
}

void AudioStreamingClient::_updateActivityState() {
    lastDataTime_ = Runtime::clock().monotonicMs();
    if (migrationStart_) {
        qCInfo(lcStream).noquote() << "✅ [Network] Migration/Recovery confirmed by data receipt.";
        migrationStart_.reset();
    }
}

void AudioStreamingClient::_triggerReconnect() {
    fail(Failure::dead);
}

void AudioStreamingClient::scheduleReconnect() {
    setState(State::disconnected);
    spawn(closeStream());
    spawn(shutdown());
    reconnectTimer_.cancel();
    if (closedByUser()) {
        qCInfo(lcStream).noquote() << "确认关闭了,不再重连";
        return;
    }
    qCInfo(lcStream).noquote() << "🔒 [Reconnect] Lock initiated.";
    reconnectTimer_.startOnce(reconnectDelayMs, [this] { spawn(_initConnection()); });
}

void AudioStreamingClient::netWorkChange() {
    qCInfo(lcStream).noquote() << "📶 [Network] monitorNetwork: Network changed.";
    migrationStart_ = Runtime::clock().monotonicMs();
    if (mode_ == TransportMode::quic) {
        qCInfo(lcStream).noquote() << "🚀 [Network] QUIC detected. Sending KeepAlive to migrate connection...";
        spawn(quic_->send(audio_messages::quicHeartbeat(common(), seqCounter_++, lastMetrics_)));
    } else {
        qCInfo(lcStream).noquote() << "🔄 [Network] gRPC detected. Scheduling reconnect...";
        scheduleReconnect();
    }
}

} // namespace lingora
