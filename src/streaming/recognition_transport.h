// What the streaming client needs from a transport: a channel to a line and bidirectional
// recognition calls on it. gRPC implements it; tests use a scripted fake.
#pragma once

#include "endpoint.h"
#include "events.h"

#include "voxilo.pb.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace lingora {

// Delivered on the event loop.
struct StreamCallbacks {
    std::function<void(const voxilo::TextResponse&)> onResponse;
    std::function<void(const QString& error)> onError;
    std::function<void()> onEnd; // the server closed the stream normally
};

class RecognitionCall {
  public:
    virtual ~RecognitionCall() = default; // cancels the call if it still runs
    virtual void write(const voxilo::AudioRequest& request) = 0;
    virtual void closeWrites() = 0;
    virtual void cancel() = 0;
    // Bytes written but not yet handed to the network.
    virtual std::size_t queuedBytes() const { return 0; }
};

class RecognitionChannel {
  public:
    virtual ~RecognitionChannel() = default;
    virtual std::unique_ptr<RecognitionCall> startCall(StreamCallbacks callbacks) = 0;
    // Every connection-state change, on the event loop, until cancelled.
    virtual void watchState(std::function<void(ConnectionState)> onChange) = 0;
    virtual void cancelStateWatch() = 0;
    virtual QCoro::Task<void> shutdown() = 0;
};

class RecognitionTransport {
  public:
    virtual ~RecognitionTransport() = default;
    virtual std::unique_ptr<RecognitionChannel> openChannel(const Endpoint& endpoint) = 0;
};

} // namespace lingora
