/*
 * Tries to get an answered QUIC session before a time limit and hands back that session or null.
 * The outer coroutine arms a timer and awaits the attempt loop, which wraps the client's listen
 * handlers for each session and suspends until the handshake is answered or fails. Handlers and
 * waiting coroutine meet in a shared handshake object. The timer and the loop meet in the probe's
 * state: once it is abandoned, a session answered late is closed, not adopted.
 */
#include "quic_probe.h"

#include "app_error.h"
#include "async.h"
#include "clock.h"
#include "completion.h"
#include "logging.h"

namespace lingora {

// The answer to one attempt's handshake: open until the first buffer or an error arrives.
struct QuicHandshake {
    bool open = true;
    Completion<QString> answer; // empty: answered; otherwise the error

    // The first outcome wins. Data, errors and the loop's own clean-up all end here, and the flag
    // keeps the answer from being completed twice.
    void finish(const QString& error) {
        if (!open) return;
        open = false;
        answer.complete(error);
    }
};

namespace {

// Takes the handshake by value, so the coroutine keeps it alive while suspended.
QCoro::Task<void> handshakeAnswered(std::shared_ptr<QuicHandshake> handshake) {
    auto waiting = handshake->answer.wait();
    const QString error = co_await waiting;
    if (!error.isEmpty()) throw AppError(error);
}

} // namespace

QuicProbe::QuicProbe(std::shared_ptr<bool> alive, Hooks hooks)
    : alive_(std::move(alive)), hooks_(std::move(hooks)) {}

// Adoption is final: a late call leaves an adopted probe as it is.
void QuicProbe::abandon() {
    if (state_ != State::adopted) state_ = State::abandoned;
}

QCoro::Task<std::shared_ptr<QuicPathSession>> QuicProbe::run(QString endpoint) {
    auto self = shared_from_this();
    // The limit abandons the probe and tells the client in the same step, so an attempt that resumes
    // afterwards finds the probe abandoned and withdraws.
    Timer overall;
    overall.startOnce(overallMs, [self] {
        if (self->state_ == State::adopted) return;
        self->abandon();
        if (*self->alive_) self->hooks_.expired();
    });
    auto attempt = co_await settle(withTimeout<std::shared_ptr<QuicPathSession>>(
        attemptAll(std::move(endpoint)), overallMs, QStringLiteral("QUIC timed out")));
    overall.cancel();
    if (attempt.error || !*attempt.value) {
        abandon();
        co_return std::shared_ptr<QuicPathSession>();
    }
    co_return *attempt.value;
}

// Wraps the client's data and error handlers and passes its end handler through unchanged. The
// lambdas capture the alive flag and the handshake, not the probe, so they do not depend on its
// lifetime.
QuicListenHandlers QuicProbe::answeringHandlers(std::shared_ptr<QuicHandshake> handshake) {
    QuicListenHandlers handlers = hooks_.listenHandlers();
    handlers.onData = [alive = alive_, handshake,
                       inner = std::move(handlers.onData)](const QByteArray& bytes) {
        if (!*alive) return;
        // Whatever its content, the first buffer counts as the answer, and it still goes on to the
        // client's handler below.
        if (handshake->open) {
            handshake->finish({});
            qCInfo(lcStream).noquote() << "✅ [Probe] Handshake response received!";
        }
        if (inner) inner(bytes);
    };
    handlers.onError = [alive = alive_, handshake,
                        inner = std::move(handlers.onError)](const QString& error) {
        if (!*alive) return;
        // An empty string means "answered", so an error without text needs a substitute or it
        // would pass for success.
        handshake->finish(error.isEmpty() ? QStringLiteral("QUIC error") : error);
        if (inner) inner(error);
    };
    return handlers;
}

QCoro::Task<std::shared_ptr<QuicPathSession>> QuicProbe::attemptAll(QString endpoint) {
    auto self = shared_from_this();
    auto alive = alive_;
    Stopwatch watch;
    for (int n = 1; n <= attempts; ++n) {
        // A first attempt that fails after 150 ms leaves room for a second; one that waited out
        // the 1,000 ms for an answer ends the probe here.
        if (watch.elapsedMs() > retryWindowMs) {
            qCWarning(lcStream).noquote()
                << QStringLiteral("⚠️ [Probe] Not enough time for retry %1, aborting.").arg(n);
            abandon();
            co_return std::shared_ptr<QuicPathSession>();
        }
        // The limit may have run out while the previous attempt was suspended; overwriting that
        // state would let a late session be adopted.
        if (state_ != State::abandoned) state_ = State::attempting;
        qCInfo(lcStream).noquote()
            << QStringLiteral("🔄 [Probe] Probing QUIC connection to %1 (Attempt %2)...").arg(endpoint).arg(n);
        std::shared_ptr<QuicPathSession> session;
        bool listening = false;
        QString failure;
        try {
            session = hooks_.newSession();
            if (!session) throw AppError(QStringLiteral("no session"));
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (session) {
            hooks_.sessionMade(session);
            // New for each attempt, so a late callback from an earlier session cannot answer this
            // one.
            auto handshake = std::make_shared<QuicHandshake>();
            session->connectAndListen(endpoint, answeringHandlers(handshake));
            listening = true;
            if (state_ != State::abandoned) state_ = State::handshaking;
            auto sent = co_await settle(hooks_.sendHandshake(session));
            // The client may go away during any suspension, so the flag is read again before a
            // hook or the state is used.
            if (!*alive) co_return std::shared_ptr<QuicPathSession>();
            if (sent.error) {
                failure = sent.errorText();
            } else {
                auto answered =
                    co_await settle(withTimeout<void>(handshakeAnswered(handshake), handshakeWaitMs,
                                                      QStringLiteral("No handshake answer in 1 s")));
                if (!*alive) co_return std::shared_ptr<QuicPathSession>();
                if (answered.error) failure = answered.errorText();
            }
            handshake->finish(QStringLiteral("probe over")); // releases a wait that timed out
            if (failure.isEmpty()) {
                if (state_ == State::abandoned || hooks_.superseded()) {
                    qCWarning(lcStream).noquote() << "⚠️ [Probe] Connection succeeded but mode already "
                                                     "switched to TCP. Aborting QUIC.";
                    abandon();
                    session->cancelListen();
                    session->closeSession();
                    co_return std::shared_ptr<QuicPathSession>();
                }
                state_ = State::adopted;
                co_return session;
            }
        }
        qCWarning(lcStream).noquote()
            << QStringLiteral("⚠️ [Probe] Attempt %1 Failed: %2").arg(n).arg(failure);
        // Listening stops before the close, so that the end of a failed attempt is not delivered
        // to the client's handlers.
        if (listening) session->cancelListen();
        if (session) session->closeSession();
    }
    abandon();
    co_return std::shared_ptr<QuicPathSession>();
}

} // namespace lingora
