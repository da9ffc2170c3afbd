// One QUIC probe of a recognition line: up to two attempts, each on a new session that connects,
// sends the handshake and waits for its answer, the whole probe within 2.5 s. A probe moves
//   attempting -> handshaking -> adopted (the answered session is handed back)
//                             -> abandoned (every attempt failed, the overall limit ran out, or the
//                                           client moved on), its sessions closed.
// The client keeps what the session does once adopted (its listen handlers, its metrics); the probe
// adds only the handshake's answer to them.
#pragma once

#include "quic_path.h"

#include <QString>

#include <functional>
#include <memory>

namespace lingora {

struct QuicHandshake;

class QuicProbe : public std::enable_shared_from_this<QuicProbe> {
  public:
    enum class State { attempting, handshaking, adopted, abandoned };

    static constexpr qint64 overallMs = 2500;       // the whole probe
    static constexpr qint64 handshakeWaitMs = 1000; // each attempt's wait for the handshake answer
    static constexpr qint64 retryWindowMs = 200;    // a second attempt only within this
    static constexpr int attempts = 2;

    // What the probe asks of its client. None is called once `alive` is false.
    struct Hooks {
        // A new, unconnected session; may throw AppError.
        std::function<std::shared_ptr<QuicPathSession>()> newSession;
        // Each session made, before it connects.
        std::function<void(const std::shared_ptr<QuicPathSession>&)> sessionMade;
        // The listen handlers the session keeps once adopted.
        std::function<QuicListenHandlers()> listenHandlers;
        // Sends the handshake request on the session.
        std::function<QCoro::Task<void>(std::shared_ptr<QuicPathSession>)> sendHandshake;
        // Whether the client has moved on (another line mode, a newer connection): an answered
        // session is then closed instead of adopted.
        std::function<bool()> superseded;
        // The overall limit ran out: called in that very step, before any late step of the probe.
        std::function<void()> expired;
    };

    QuicProbe(std::shared_ptr<bool> alive, Hooks hooks);

    // The adopted session, or null once abandoned.
    QCoro::Task<std::shared_ptr<QuicPathSession>> run(QString endpoint);

    State state() const { return state_; }

  private:
    QCoro::Task<std::shared_ptr<QuicPathSession>> attemptAll(QString endpoint);
    QuicListenHandlers answeringHandlers(std::shared_ptr<QuicHandshake> handshake);
    void abandon();

    std::shared_ptr<bool> alive_;
    Hooks hooks_;
    State state_ = State::attempting;
};

} // namespace lingora
