// The one source of time: "now", stopwatches and every delay or timer go through a Clock.
#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QTimer;

namespace lingora {

class Clock {
  public:
    using TimerId = quint64;
    using Callback = std::function<void()>;

    virtual ~Clock() = default;

    // Wall-clock time since the Unix epoch.
    virtual qint64 nowUs() const = 0;
    qint64 nowMs() const { return nowUs() / 1000; }
    // Monotonic milliseconds, for stopwatches and elapsed-time rules.
    virtual qint64 monotonicMs() const = 0;

    // Runs fn on the event loop after delayMs (0: as soon as the loop is free, never inside this call).
    virtual TimerId schedule(qint64 delayMs, Callback fn) = 0;
    virtual void cancel(TimerId id) = 0;
    TimerId post(Callback fn) { return schedule(0, std::move(fn)); }
};

// Qt timers and the system clock.
class RealClock final : public Clock {
  public:
    RealClock();
    ~RealClock() override;
    qint64 nowUs() const override;
    qint64 monotonicMs() const override;
    TimerId schedule(qint64 delayMs, Callback fn) override;
    void cancel(TimerId id) override;

  private:
    TimerId next_ = 1;
    std::unordered_map<TimerId, QTimer*> timers_;
};

// Time that moves only when a test advances it. Callbacks run in due order; equal due times
// run in the order they were scheduled. Queued Qt events are drained between callbacks so that
// cross-object queued calls interleave the way they would on a real loop.
class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(qint64 startEpochMs = 1'700'000'000'000);
    qint64 nowUs() const override { return epochStartUs_ + elapsedUs_; }
    qint64 monotonicMs() const override { return elapsedUs_ / 1000; }
    TimerId schedule(qint64 delayMs, Callback fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by ms, running everything that falls due on the way.
    void advance(qint64 ms);
    // Runs what is due now (zero-delay posts included) without moving time.
    void runPending() { advance(0); }
    std::size_t pendingTimers() const { return queue_.size(); }
    // Sets the time of day, as a user or a time service changing the system clock would: timers
    // and the monotonic time are not affected.
    void setWallClockMs(qint64 epochMs) { epochStartUs_ = epochMs * 1000 - elapsedUs_; }

  private:
    static void drainQtEvents();

    qint64 epochStartUs_;
    qint64 elapsedUs_ = 0;
    TimerId next_ = 1;
    std::map<std::pair<qint64, TimerId>, Callback> queue_;
    std::unordered_map<TimerId, qint64> dueOf_;
};

// A one-shot or periodic timer on the runtime clock, or on the clock it is given; cancelled when
// destroyed.
class Timer {
  public:
    Timer() = default;
    explicit Timer(Clock& clock) : clock_(&clock) {}
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void startOnce(qint64 ms, Clock::Callback fn);
    void startPeriodic(qint64 ms, Clock::Callback fn);
    void cancel();
    bool isActive() const { return state_ && state_->id != 0; }

  private:
    struct State {
        Clock::TimerId id = 0;
        qint64 interval = 0;
        bool periodic = false;
        Clock::Callback fn;
        Clock* clock = nullptr;
    };
    static void arm(const std::shared_ptr<State>& state);
    Clock* clock_ = nullptr;
    std::shared_ptr<State> state_;
};

// Measures elapsed milliseconds on the runtime clock.
class Stopwatch {
  public:
    Stopwatch();
    qint64 elapsedMs() const;
    void restart();

  private:
    qint64 start_;
};

} // namespace lingora
