// A session's line to the recognition service as the session sees it: the streaming client (made
// from the environment), moved to another line when the user picks one and told about network
// changes, the latency measured from the responses, and the connection-wait notice.
#pragma once

#include "event_bus.h"

#include "voxilo.pb.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace lingora {

class AudioStreamingClient;

class SessionStream : public QObject {
    Q_OBJECT

  public:
    static constexpr int unreachableMs = 9999;

    using MakeClient = std::function<std::shared_ptr<AudioStreamingClient>()>;
    explicit SessionStream(MakeClient makeClient);
    ~SessionStream() override;

    // Makes the client and starts following line and network changes.
    void open();
    const std::shared_ptr<AudioStreamingClient>& client() const { return client_; }

    // Last measured latency in ms: -1 not yet measured, unreachableMs when the network is bad.
    int latencyMs() const { return latencyMs_; }
    bool connected() const;
    QString endpoint() const;
    QString transportName() const;

    // A response's time stamp, when it has one, gives the latency.
    void measure(const voxilo::TextResponse& response);
    void markUnreachable();
    // Reconnects (another spoken language, another line).
    void reconnect();
    // The connection-wait notice; its "switch line" link opens the live network status panel over
    // statusSource (an object with the panel's properties).
    void showConnectionWait(QObject* statusSource);
    // Stops following changes, then cleans, closes and shuts down the client.
    QCoro::Task<void> close();

  signals:
    void latencyChanged();

  private:
    MakeClient makeClient_;
    std::shared_ptr<AudioStreamingClient> client_;
    int latencyMs_ = -1;
    Subscription connectivitySub_, lineSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace lingora
