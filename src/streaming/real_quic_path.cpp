/*
 * Adapts the QUIC library's session to the QuicPathSession interface used by the streaming client.
 * connectAndListen starts the one connection attempt a session gets, watchConnect awaits its
 * outcome, and SessionState records it. Sends made meanwhile wait on completions that the outcome
 * releases. Callbacks and coroutines hold the state by shared pointer and not the adapter, so they
 * can still run after the adapter is gone. connectAndListen has to come before sendBuffer, which
 * throws on an idle session.
 */
#include "real_quic_path.h"

#include "async.h"
#include "completion.h"
#include "logging.h"
#include "quic_session.h"
#include "real_quic_library.h"
#include "runtime.h"

#include <vector>

namespace lingora {

namespace {

// What the session's callbacks and its pending sends share; outlives the session handle.
struct SessionState {
    enum class Phase { idle, connecting, up, failed };
    Phase phase = Phase::idle;
    QString error;
    bool listening = false;
    QuicListenHandlers handlers;
    std::vector<Completion<bool>> waitingForConnection;

    // An empty reason means success. Phase and error are set before the waiters complete, because
    // a resumed send reads both. The list is swapped for an empty one first, so the loop does not
    // walk a vector that a resumed sender could change.
    void settleConnection(const QString& why) {
        phase = why.isEmpty() ? Phase::up : Phase::failed;
        error = why;
        for (auto& w : std::exchange(waitingForConnection, {}))
            w.complete(why.isEmpty());
    }
};

QCoro::Task<void> watchConnect(QCoro::Task<void> connecting, std::shared_ptr<SessionState> state) {
    // settle turns a thrown connection error into a value, so a failure still reaches the waiting
    // sends instead of leaving them suspended.
    const auto outcome = co_await settle(std::move(connecting));
    state->settleConnection(outcome.error ? outcome.errorText() : QString());
    if (outcome.error && state->listening && state->handlers.onError) state->handlers.onError(state->error);
}

class RealQuicPathSession final : public QuicPathSession {
  public:
    explicit RealQuicPathSession(quic::QuicSession::Ptr session) : session_(std::move(session)) {}
    ~RealQuicPathSession() override {
        // The library's handlers capture the state and test this flag, so one that still runs
        // after this point calls nobody.
        state_->listening = false;
        // Releasing the handle ends the connection without calling back.
    }

    void connectAndListen(const QString& addr, QuicListenHandlers handlers) override {
        auto state = state_;
        state->handlers = std::move(handlers);
        state->listening = true;
        session_->setMessageHandler([state](const QByteArray& bytes) {
            if (state->listening && state->handlers.onData) state->handlers.onData(bytes);
        });
        session_->setErrorHandler([state](const QString& error) {
            if (state->listening && state->handlers.onError) state->handlers.onError(error);
        });
        session_->setClosedHandler([state] {
            if (state->listening && state->handlers.onDone) state->handlers.onDone();
        });
        // The phase never returns to idle, so a session connects once, even after a failure. The
        // new handlers are already stored here, so the error goes to the second caller's onError.
        if (state->phase != SessionState::Phase::idle) {
            Runtime::clock().post([state] {
                if (state->listening && state->handlers.onError)
                    state->handlers.onError(QStringLiteral("session already used"));
            });
            return;
        }
        // Set before the task starts: an attempt that finished at once would otherwise have its
        // outcome overwritten with connecting.
        state->phase = SessionState::Phase::connecting;
        spawn(watchConnect(session_->connectAndListen(addr), state));
    }

    // Only mutes the callbacks; the connection stays up and sendBuffer keeps working.
    void cancelListen() override { state_->listening = false; }

    QCoro::Task<void> sendBuffer(QByteArray bytes) override {
        // State and session are taken into locals because the adapter may be destroyed while this
        // coroutine is suspended; no member is used after the first co_await.
        auto state = state_;
        std::weak_ptr<quic::QuicSession> weak = session_;
        if (state->phase == SessionState::Phase::idle) throw AppError(QStringLiteral("Not connected"));
        if (state->phase == SessionState::Phase::connecting) {
            Completion<bool> up;
            // The list holds a copy, and completing that copy wakes the wait on up. The boolean
            // result is not used, since the phase is read again afterwards.
            state->waitingForConnection.push_back(up);
            auto waiting = up.wait();
            co_await waiting;
        }
        if (state->phase == SessionState::Phase::failed) throw AppError(state->error);
        // Fails when the adapter released the session while this send was waiting for the
        // connection.
        auto session = weak.lock();
        if (!session) throw AppError(QStringLiteral("session closed"));
        auto sending = session->sendBuffer(std::move(bytes));
        session.reset(); // a pending send does not keep the session alive
        co_await sending;
    }

    void streamMetrics(std::function<void(const NetworkMetrics&)> onMetrics) override {
        session_->setMetricsHandler([onMetrics = std::move(onMetrics)](const quic::NetworkMetrics& m) {
            onMetrics(NetworkMetrics{m.queueBacklog, m.writeCostUs, m.rttUs});
        });
    }
    void cancelMetrics() override { session_->setMetricsHandler(nullptr); }

    void closeSession() override { session_->closeSession(); }

    void migrate() override {
        // An empty answer means the migration was started. A refusal is only logged; the caller is
        // not told.
        const QString why = session_->migrate();
        if (!why.isEmpty()) qCInfo(lcStream).noquote() << "QUIC migration not started:" << why;
    }

  private:
    quic::QuicSession::Ptr session_;
    std::shared_ptr<SessionState> state_ = std::make_shared<SessionState>();
};

} // namespace

std::shared_ptr<QuicPathSession> RealQuicPath::newInstance(quint64 keepAliveMs, quint64 idleTimeoutMs) {
    auto session = quic::QuicSession::newInstance(keepAliveMs, idleTimeoutMs);
    if (policy_) session->setCertificatePolicy(*policy_);
    return std::make_shared<RealQuicPathSession>(std::move(session));
}

void installQuicLibrary() {
    Runtime::setQuic(std::make_unique<quic::RealQuicLibrary>());
}

} // namespace lingora
