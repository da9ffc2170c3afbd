#include "clock.h"

#include "background.h"
#include "runtime.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace lingora {

RealClock::RealClock() = default;

RealClock::~RealClock() {
    for (auto& [id, timer] : timers_)
        delete timer;
}

qint64 RealClock::nowUs() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 RealClock::monotonicMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Clock::TimerId RealClock::schedule(qint64 delayMs, Callback fn) {
    const TimerId id = next_++;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timers_.emplace(id, timer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, fn = std::move(fn)]() {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->deleteLater();
        timers_.erase(it);
        fn();
    });
    timer->start(static_cast<int>(std::max<qint64>(0, delayMs)));
    return id;
}

void RealClock::cancel(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

VirtualClock::VirtualClock(qint64 startEpochMs) : epochStartUs_(startEpochMs * 1000) {}

Clock::TimerId VirtualClock::schedule(qint64 delayMs, Callback fn) {
    const TimerId id = next_++;
    const qint64 due = elapsedUs_ + std::max<qint64>(0, delayMs) * 1000;
    queue_.emplace(std::make_pair(due, id), std::move(fn));
    dueOf_.emplace(id, due);
    return id;
}

void VirtualClock::cancel(TimerId id) {
    auto it = dueOf_.find(id);
    if (it == dueOf_.end()) return;
    queue_.erase({it->second, id});
    dueOf_.erase(it);
}

void VirtualClock::drainQtEvents() {
    // Work on a worker thread takes no virtual time: its result is on the loop before time moves.
    background::waitIdle();
    if (QCoreApplication::instance()) QCoreApplication::sendPostedEvents();
}

void VirtualClock::advance(qint64 ms) {
    const qint64 target = elapsedUs_ + std::max<qint64>(0, ms) * 1000;
    drainQtEvents();
    while (!queue_.empty() && queue_.begin()->first.first <= target) {
        auto node = queue_.extract(queue_.begin());
        dueOf_.erase(node.key().second);
        elapsedUs_ = node.key().first;
        node.mapped()();
        drainQtEvents();
    }
    elapsedUs_ = target;
}

namespace {

// A timer given no clock follows the runtime's, looked up at each use: the runtime may have been
// given another clock (or been reset, in tests) since the timer was armed, and cancelling then
// must not touch the clock that is gone. (A timer's state keeps no clock of its own then.)
template <typename State> Clock& clockOf(const State& state) {
    return state.clock ? *state.clock : Runtime::clock();
}

} // namespace

void Timer::startOnce(qint64 ms, Clock::Callback fn) {
    cancel();
    state_ = std::make_shared<State>(State{0, ms, false, std::move(fn), clock_});
    arm(state_);
}

void Timer::startPeriodic(qint64 ms, Clock::Callback fn) {
    cancel();
    state_ = std::make_shared<State>(State{0, ms, true, std::move(fn), clock_});
    arm(state_);
}

void Timer::arm(const std::shared_ptr<State>& state) {
    std::weak_ptr<State> weak = state;
    state->id = clockOf(*state).schedule(state->interval, [weak]() {
        auto s = weak.lock();
        if (!s) return;
        s->id = 0;
        // Keep the callback alive even if it cancels or restarts this timer.
        auto keep = s;
        if (s->periodic) arm(s);
        keep->fn();
    });
}

void Timer::cancel() {
    if (state_ && state_->id != 0) clockOf(*state_).cancel(state_->id);
    state_.reset();
}

Stopwatch::Stopwatch() : start_(Runtime::clock().monotonicMs()) {}
qint64 Stopwatch::elapsedMs() const {
    return Runtime::clock().monotonicMs() - start_;
}
void Stopwatch::restart() {
    start_ = Runtime::clock().monotonicMs();
}

} // namespace lingora
