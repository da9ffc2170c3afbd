// What the streaming client needs from the QUIC transport library: sessions to create, connect and
// listen on, send whole messages through, take metrics from and close. The client runs the probe,
// the adoption and the hand-over to gRPC itself; quic::QuicSession implements this seam in the
// product (RealQuicPath), tests use a scripted fake.
#pragma once

#include "network_metrics.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace lingora {

// The three kinds of event of a session's listen stream, delivered on the event loop.
struct QuicListenHandlers {
    std::function<void(const QByteArray&)> onData; // one buffer: one serialised TextResponse
    std::function<void(const QString&)> onError;   // the connection failed (also before it was up)
    std::function<void()> onDone;                  // the connection ended in order
};

// One session of the QUIC library. Dropping the last handle releases it without calling back.
class QuicPathSession {
  public:
    virtual ~QuicPathSession() = default;
    // Starts connecting to the line (host:port) and delivers the listen stream to the handlers
    // until cancelListen(). Never throws: every failure arrives as onError.
    virtual void connectAndListen(const QString& addr, QuicListenHandlers handlers) = 0;
    virtual void cancelListen() = 0;
    // Completes when the message is accepted for sending; a session still connecting sends once it
    // is up. Fails when the connection cannot be made or has broken.
    virtual QCoro::Task<void> sendBuffer(QByteArray bytes) = 0;
    // Metrics records while the session lives, until cancelMetrics().
    virtual void streamMetrics(std::function<void(const NetworkMetrics&)> onMetrics) = 0;
    virtual void cancelMetrics() = 0;
    // Closes the connection; the listen stream ends.
    virtual void closeSession() = 0;
    // Moves the connection to a new local socket and validates the new path (after a network
    // change); the old path stays in use until the new one is confirmed.
    virtual void migrate() = 0;
};

class QuicSessionFactory {
  public:
    virtual ~QuicSessionFactory() = default;
    // A new, unconnected session; throws AppError when the library cannot make one.
    virtual std::shared_ptr<QuicPathSession> newInstance(quint64 keepAliveMs, quint64 idleTimeoutMs) = 0;
};

// No QUIC at all: every session fails to be created, so the client goes over to gRPC at once.
class NoQuicPath final : public QuicSessionFactory {
  public:
    std::shared_ptr<QuicPathSession> newInstance(quint64, quint64) override;
};

} // namespace lingora
