// How many recognition streams the server carries at once, in total and per device, so that one
// client opening streams without end cannot take the decoders, the memory and the CPU from everyone
// else. A stream over a bound is refused at once; the client's reconnection tries again later.
#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace lingora::server {

class StreamClaims;

struct StreamLimitSettings {
    // Each open stream may hold a decoder (tens of MB) and a share of the decoding threads; a few
    // per thread keeps every admitted stream decoded in real time.
    static constexpr int kStreamsPerThread = 4;
    static constexpr int kMinStreams = 8;
    static constexpr int kDefaultPerDevice = 4;

    int decodingThreads = 0; // 0: one per processor core, at least two
    int streams = 0;         // 0: from the decoding threads
    int streamsPerDevice = kDefaultPerDevice;

    // The values in force on this machine.
    int threads() const;
    int totalStreams() const;
};

class StreamLimits {
  public:
    explicit StreamLimits(const StreamLimitSettings& settings)
        : total_(settings.totalStreams()), perDevice_(settings.streamsPerDevice) {}

    // Counts the streams of each device in the store from now on, so that the per-device limit holds
    // across the replicas sharing it; `now` gives the wall-clock time in ms.
    void countDevicesIn(StreamClaims* claims, std::function<qint64()> now) {
        claims_ = claims;
        now_ = std::move(now);
    }

    // One place taken by a stream while it lives, released by its destructor.
    class Ticket {
      public:
        explicit Ticket(StreamLimits& limits) : limits_(limits) {}
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        // A place among all streams; false with the reason for the client in *why.
        bool enter(QString* why);
        // A place among the streams of this device (its id, or the peer's address when it sends none).
        bool claimDevice(const std::string& device, QString* why);

      private:
        StreamLimits& limits_;
        bool entered_ = false;
        std::optional<std::string> device_;
        std::optional<qint64> claim_; // the stream's place in the store
    };

    int open() const;
    int total() const { return total_; }
    int perDevice() const { return perDevice_; }

  private:
    const int total_;
    const int perDevice_;
    mutable std::mutex mutex_;
    int open_ = 0;
    std::map<std::string, int> byDevice_;
    StreamClaims* claims_ = nullptr;
    std::function<qint64()> now_;
};

} // namespace lingora::server
