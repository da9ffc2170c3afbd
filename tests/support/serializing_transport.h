// A recognition transport that serialises every request as the gRPC write path does before handing
// it to the network, and keeps nothing: for benchmarks of what sends audio.
#pragma once

#include "recognition_transport.h"

#include <string>

namespace lingora::test {

// Serialises every request as the gRPC write path does before handing it to the transport.
struct SerializingTransport final : RecognitionTransport {
    struct Call final : RecognitionCall {
        explicit Call(SerializingTransport* t) : t(t) {}
        void write(const voxilo::AudioRequest& r) override {
            r.SerializeToString(&t->wire);
            t->bytes += t->wire.size();
        }
        void closeWrites() override {}
        void cancel() override {}
        SerializingTransport* t;
    };
    struct Channel final : RecognitionChannel {
        explicit Channel(SerializingTransport* t) : t(t) {}
        std::unique_ptr<RecognitionCall> startCall(StreamCallbacks cb) override {
            t->callbacks = std::move(cb);
            return std::make_unique<Call>(t);
        }
        void watchState(std::function<void(ConnectionState)>) override {}
        void cancelStateWatch() override {}
        QCoro::Task<void> shutdown() override { co_return; }
        SerializingTransport* t;
    };
    std::unique_ptr<RecognitionChannel> openChannel(const Endpoint&) override {
        return std::make_unique<Channel>(this);
    }
    StreamCallbacks callbacks;
    std::string wire;
    std::size_t bytes = 0;
};

} // namespace lingora::test
