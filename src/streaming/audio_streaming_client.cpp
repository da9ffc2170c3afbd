/*
 * Keeps one transcription session connected to a recognition line and rebuilds the connection when
 * it fails. _initConnection picks a line, probes QUIC if the line mode asks for it, and otherwise
 * or after a failed probe opens a gRPC call. Audio goes out on the transport that mode_ names,
 * while received data refreshes lastDataTime_, which the watchdog measures, and is published on
 * the event bus. Failures lead to scheduleReconnect, which tears the old connection down and
 * starts a new attempt after a delay. Coroutines and callbacks can outlive a connection or the
 * client, hence the shared alive_ flag and the generation_ number.
 */
#include "audio_streaming_client.h"

#include "app_global.h"
#include "async.h"
#include "latency_service.h"
#include "logging.h"
#include "rpc_selector.h"
#include "runtime.h"
#include "settings.h"
#include "storage.h"

namespace lingora {

const char* transportModeName(TransportMode mode) {
    return mode == TransportMode::quic ? "quic" : "tcp";
}

StreamingEnvironment StreamingEnvironment::production(std::shared_ptr<RecognitionTransport> transport,
                                                      std::shared_ptr<QuicSessionFactory> quic) {
    StreamingEnvironment env;
    env.transport = std::move(transport);
    env.quic = std::move(quic);
    env.clock = &Runtime::clock();
    env.bus = &Runtime::bus();
    env.storedLine = [] { return Settings::storage().getEndpoint(); };
    env.storedMode = [] { return Settings::storage().getMode(); };
    env.identity = []() -> const AppGlobal& { return Settings::global(); };
    env.knownLines = [] { return Settings::global().recognitionLines(); };
    env.refreshLines = []() -> QCoro::Task<void> {
        const QStringList lines = co_await AudioSelector::loadAllStt();
        Settings::global().recognitionLinesRefreshed(lines);
    };
    env.fastestLine = [](QStringList lines, bool useQuic) -> QCoro::Task<LineResult> {
        auto finding = LatencyService::instance().findBestEndpoint(std::move(lines), useQuic);
        co_return co_await finding;
    };
    return env;
}

AudioStreamingClient::AudioStreamingClient(std::shared_ptr<RecognitionTransport> transport,
                                           std::shared_ptr<QuicSessionFactory> quic, LineChoice choice)
    : AudioStreamingClient(StreamingEnvironment::production(std::move(transport), std::move(quic)),
                           std::move(choice)) {}

// The initialisers depend on the declaration order in the class: env_ first, then lastDataTime_,
// which lastPingTime_ copies, then the timers on the same clock.
AudioStreamingClient::AudioStreamingClient(StreamingEnvironment env, LineChoice choice)
    : env_(std::move(env)), choice_(std::move(choice)), lastDataTime_(env_.clock->monotonicMs()),
      lastPingTime_(lastDataTime_), watchdog_(*env_.clock), reconnectTimer_(*env_.clock) {
    spawn(_initConnection());
}

template <typename E> void AudioStreamingClient::publish(E event) const {
    env_.bus->fire(std::move(event));
}

// Callbacks and suspended coroutines hold their own copy of the alive_ pointer, so they can still
// read the flag after the client is gone and stop before touching a member.
AudioStreamingClient::~AudioStreamingClient() {
    *alive_ = false;
    // A probe still under way would otherwise keep its session until its own limits run out.
    if (auto probing = quicProbing_.lock(); probing && probing != quicSession_) {
        probing->cancelListen();
        probing->closeSession();
    }
}

// Whole seconds are truncated, so 2999 ms counts as 2 and a test for more than 2 first holds at
// 3000 ms.
int AudioStreamingClient::wholeSecondsSince(qint64 monotonicMs) const {
    return int((env_.clock->monotonicMs() - monotonicMs) / 1000);
}

MessageCommon AudioStreamingClient::common() const {
    return MessageCommon::from(env_.identity(), lastLanguage_, env_.clock->nowUs());
}

void AudioStreamingClient::setState(State state) {
    // Closed is final: a late step of an old connection cannot reopen it.
    if (state_ != State::closed) state_ = state;
}

// Makes one connection attempt and is also the reconnect timer's target. The new generation
// outdates earlier attempts still waiting, which then return at their next check. After a wait,
// *alive must be tested before generation_, because generation_ is a member and may be gone with
// the client.
QCoro::Task<void> AudioStreamingClient::_initConnection() {
    auto alive = alive_;
    const quint64 generation = ++generation_;
    setState(State::connecting);
    // Must be reset before probing: after a gRPC connection mode_ is still tcp, and the superseded
    // hook would take that as a sign to stop.
    mode_ = TransportMode::quic;
    const auto stored = choice_.endpoint ? choice_.endpoint : env_.storedLine();
    const QString lineMode = choice_.mode ? *choice_.mode : env_.storedMode();
    QString line;
    if (!stored || isBlank(*stored)) {
        // The refreshed list serves later connections; this one measures the current list.
        spawn(env_.refreshLines());
        auto best = co_await settle(env_.fastestLine(env_.knownLines(), lineMode == QLatin1String("quic")));
        if (!*alive || generation != generation_) co_return;
        if (!best.error) line = best.value->endpoint;
    } else {
        line = *stored;
    }
    endpoint_ = line;
    if (lineMode == QLatin1String("quic")) {
        const qint64 probeStart = env_.clock->monotonicMs();
        auto probe = std::make_shared<QuicProbe>(alive, quicProbeHooks(generation));
        auto session = co_await probe->run(line);
        if (!*alive || generation != generation_) co_return;
        qCInfo(lcStream).noquote()
            << QStringLiteral("QUIC 尝试耗时: %1 ms").arg(env_.clock->monotonicMs() - probeStart);
        if (session) {
            quicSession_ = session;
            quicDataSession_ = session;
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
    channel_ = env_.transport->openChannel(*ep);
    auto alive = alive_;
    channel_->watchState([this, alive](ConnectionState state) {
        if (!*alive) return;
        AudioStreamStatusEvent e;
        e.state = state;
        publish(e);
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
        // The first response, not the opened channel, marks the call as working. Until then
        // sendAudio drops its audio.
        if (!connected()) _onConnectionEstablished();
        _updateActivityState();
        ResponseStreamEvent e;
        e.response = response;
        publish(std::move(e));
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

// Several callbacks may report the same breakdown. Each report restarts the one reconnect timer,
// so a single new attempt follows as long as they arrive before it fires.
void AudioStreamingClient::fail(Failure why, const QString& detail) {
    bool published = false;
    switch (why) {
    case Failure::channelState: // the state watch has published the state itself
        qCInfo(lcStream).noquote() << "Connection lost (gRPC). connected false" << detail;
        break;
    case Failure::callError:
        qCInfo(lcStream).noquote() << "Exception in streaming: " + detail;
        published = true;
        break;
    case Failure::streamEnded:
        qCInfo(lcStream).noquote() << "Stream closed by server. Initiating reconnect.";
        if (call_) call_->closeWrites();
        break;
    case Failure::sendFailed:
        qCInfo(lcStream).noquote() << "sendAudio connected false" << detail;
        break;
    case Failure::dead: // judged by the watchdog; only a connected client can die
        // A QUIC error during a probe ends here too, since the state is still connecting, so it
        // does not schedule a reconnection under the running attempt.
        if (state_ != State::connected) return;
        published = true;
        break;
    }
    if (published) {
        AudioStreamStatusEvent e;
        e.state = ConnectionState::TransientFailure;
        publish(e);
    }
    scheduleReconnect();
}

QCoro::Task<void> AudioStreamingClient::sendAudio(QByteArray bytes, QString sessionId, QString language) {
    // Stored before the connection test, so a language given while offline still reaches the next
    // configuration or handshake. The audio itself is dropped, not queued.
    lastLanguage_ = language;
    if (!connected()) {
        qCDebug(lcStream) << "Connection is not established.";
        co_return;
    }
    auto alive = alive_;
    if (mode_ == TransportMode::quic) {
        QList<QByteArray> frames;
        QString framing;
        try {
            // All frames are made before the first is sent, so a framing error sends nothing of
            // the chunk.
            frames = redundancy_.processAll(cutChunk(bytes, true));
        } catch (...) {
            framing = errorText(std::current_exception());
        }
        if (!framing.isEmpty()) {
            fail(Failure::sendFailed, framing);
            co_return;
        }
        // Every piece is tried even after a failed one; the reconnect requests collapse into one.
        for (const QByteArray& frame : frames) {
            auto message =
                audio_messages::quicAudioFrame(common(), frame, sessionId, seqCounter_++, lastMetrics_);
            auto sent = co_await settle(_sendQuicRequest(quicSession_, std::move(message)));
            if (!*alive) co_return;
            if (sent.error) {
                qCWarning(lcStream).noquote() << "❌ QUIC Send connected false Failed: " + sent.errorText();
                setState(State::disconnected);
                scheduleReconnect();
            }
        }
        co_return;
    }
    if (!call_) co_return;
    // Usually one piece; a chunk too long for one frame goes out as consecutive frames.
    for (const QByteArray& piece : cutChunk(bytes, false))
        call_->write(audio_messages::grpcAudioFrame(common(), redundancy_.process(piece), sessionId));
}

// Makes the state final but releases no transport: closeStream() ends the gRPC call, and
// shutdown() ends the rest, including a reconnect timer already running.
void AudioStreamingClient::clean() {
    watchdog_.cancel();
    state_ = State::closed;
}

QCoro::Task<void> AudioStreamingClient::closeStream() {
    // Moving the call out empties call_ first, so a second closeStream() does nothing, and an end
    // reported during cancel() finds no call to close.
    if (auto call = std::move(call_)) {
        call->closeWrites();
        call->cancel();
    }
    co_return;
}

// Runs without a pause up to the channel's shutdown, the only wait. If a new attempt has begun by
// then, the remaining cleanup is skipped, since the members may belong to that attempt.
QCoro::Task<void> AudioStreamingClient::shutdown() {
    auto alive = alive_;
    const quint64 generation = generation_;
    watchdog_.cancel();
    _cancelQuicDataSubscription();
    // The watch must end first: it treats Shutdown as a failure, so closing the channel here could
    // otherwise schedule another reconnection.
    if (channel_) channel_->cancelStateWatch();
    reconnectTimer_.cancel();
    if (auto channel = std::move(channel_)) co_await channel->shutdown();
    if (!*alive || generation != generation_) co_return;
    _cleanupQuicConnectionResources();
    if (state_ == State::connected) setState(State::disconnected);
}

// --- QUIC path ------------------------------------------------------------------------------

QuicProbe::Hooks AudioStreamingClient::quicProbeHooks(quint64 generation) {
    auto alive = alive_;
    QuicProbe::Hooks hooks;
    hooks.newSession = [this] { return env_.quic->newInstance(quicKeepAliveMs, quicIdleTimeoutMs); };
    hooks.sessionMade = [this, alive, generation](const std::shared_ptr<QuicPathSession>& session) {
        // Recorded before the generation test, so the destructor can also close the session of an
        // outdated probe; the weak pointer does not keep it alive.
        quicProbing_ = session;
        // A probe left behind by a newer connection attempt keeps its hands off the client.
        if (generation != generation_) return;
        if (quicMetricsSession_) quicMetricsSession_->cancelMetrics();
        quicMetricsSession_ = session;
        session->streamMetrics([this, alive](const NetworkMetrics& m) {
            if (!*alive) return;
            lastMetrics_ = m;
            if (m.queueBacklog > highBacklog)
                qCWarning(lcStream).noquote()
                    << QStringLiteral("⚠️ High Backlog: %1, RTT: %2us").arg(m.queueBacklog).arg(m.rttUs);
        });
    };
    hooks.listenHandlers = [this, alive] {
        QuicListenHandlers handlers;
        handlers.onData = [this, alive](const QByteArray& bytes) {
            if (!*alive) return;
            // Counted before parsing: bytes that fail to decode still show that the path is alive,
            // so they hold off the watchdog.
            _updateActivityState();
            ResponseStreamEvent e;
            if (!e.response.ParseFromArray(bytes.constData(), int(bytes.size()))) {
                qCWarning(lcStream).noquote()
                    << "Protobuf decode error: not a TextResponse of" << bytes.size() << "bytes";
                return;
            }
            publish(std::move(e));
        };
        handlers.onError = [this, alive](const QString& error) {
            if (!*alive) return;
            qCWarning(lcStream).noquote() << "❌ QUIC Error: " + error;
            // After the fallback to gRPC, late errors of the old session must not disturb the new
            // connection.
            if (mode_ == TransportMode::quic) _triggerReconnect();
        };
        handlers.onDone = [this, alive] {
            if (!*alive) return;
            qCInfo(lcStream).noquote() << "QUIC Stream Closed.";
            if (mode_ == TransportMode::quic && connected()) _triggerReconnect();
        };
        return handlers;
    };
    hooks.sendHandshake = [this](std::shared_ptr<QuicPathSession> session) {
        // QUIC numbering is not restarted here: handshakes, heartbeats and frames share one
        // counter, which only startGrpcStreaming() sets back to 0. If the first handshake takes 0,
        // the next message takes 1.
        return _sendQuicRequest(std::move(session), audio_messages::quicHandshake(common(), seqCounter_++));
    };
    // This hook and expired work together through mode_: once expired has set tcp, superseded is
    // true even for the current generation.
    hooks.superseded = [this, generation] {
        return mode_ == TransportMode::tcp || generation != generation_;
    };
    hooks.expired = [this, generation] {
        if (generation == generation_) mode_ = TransportMode::tcp;
    };
    return hooks;
}

// The coroutine owns its copy of the shared pointer, so the session stays alive during a pending
// send even if the client resets quicSession_.
QCoro::Task<void> AudioStreamingClient::_sendQuicRequest(std::shared_ptr<QuicPathSession> session,
                                                         voxilo::AudioRequest request) {
    if (!session) throw AppError(QStringLiteral("Stream closed"));
    const std::string bytes = request.SerializeAsString();
    auto sending = session->sendBuffer(QByteArray::fromStdString(bytes));
    co_await sending;
}

QCoro::Task<void> AudioStreamingClient::sendQuicKeepALive() {
    auto sending =
        _sendQuicRequest(quicSession_, audio_messages::quicHeartbeat(common(), seqCounter_++, lastMetrics_));
    co_await sending;
}

void AudioStreamingClient::_cancelQuicDataSubscription() {
    if (auto session = std::move(quicDataSession_)) session->cancelListen();
}

void AudioStreamingClient::_cleanupQuicConnectionResources() {
    quicSession_.reset();
    if (auto session = std::move(quicMetricsSession_)) session->cancelMetrics();
    // Makes the next connection report zeros until its own metrics arrive, not the readings of the
    // old path.
    lastMetrics_.reset();
}

// --- supervision ---------------------------------------------------------------------------

void AudioStreamingClient::_onConnectionEstablished() {
    if (state_ == State::closed) return;
    state_ = State::connected;
    // Both times restart with the new connection. After 20 s without data, the old value would
    // exceed the 8 s limit at the first tick and end the connection at once.
    lastDataTime_ = lastPingTime_ = env_.clock->monotonicMs();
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
        // Noted whether or not the send worked, so a failed heartbeat is retried only after the
        // usual interval.
        lastPingTime_ = env_.clock->monotonicMs();
    }
    int threshold = deadAfterWholeSeconds;
    if (migrationStart_) {
        if (wholeSecondsSince(*migrationStart_) > migrationWholeSeconds) {
            qCWarning(lcStream).noquote() << "⚠️ [Watchdog] Migration check timed out (3s strict limit).";
            _triggerReconnect();
            return;
        }
        // Data clears migrationStart_, so the last data is no later than the network change, and
        // the silence may pass 3 s first. With data at 9 s, the change at 10 s and a tick at 13 s,
        // the migration check sees 3 and passes, but the silence is 4 and triggers the
        // reconnection.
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
        spawn(sendQuicKeepALive()); // a failed heartbeat is left to the watchdog
    }
}

void AudioStreamingClient::_updateActivityState() {
    lastDataTime_ = env_.clock->monotonicMs();
    if (migrationStart_) {
        qCInfo(lcStream).noquote() << "✅ [Network] Migration/Recovery confirmed by data receipt.";
        migrationStart_.reset();
    }
}

void AudioStreamingClient::_triggerReconnect() {
    fail(Failure::dead);
}

// May be called repeatedly: a failure at 0 ms and another at 400 ms give one attempt at 1400 ms.
// The timer has to be started last, because shutdown() cancels it on the way to its first wait.
// After clean() the teardown still happens, but no timer is started.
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
    // Opens the window in which the watchdog applies its shorter limit on QUIC. On gRPC a
    // reconnection follows instead, and _onConnectionEstablished() clears the value.
    migrationStart_ = env_.clock->monotonicMs();
    if (mode_ == TransportMode::quic) {
        qCInfo(lcStream).noquote() << "🚀 [Network] QUIC detected. Sending KeepAlive to migrate connection...";
        // The session moves to a fresh local socket, so that a path the change has broken is left
        // behind; the heartbeat goes out on the new path and its answer confirms it.
        if (quicSession_) quicSession_->migrate();
        spawn(sendQuicKeepALive()); // a failure is ignored: the watchdog wants data within 3 s
    } else {
        qCInfo(lcStream).noquote() << "🔄 [Network] gRPC detected. Scheduling reconnect...";
        scheduleReconnect();
    }
}

} // namespace lingora
