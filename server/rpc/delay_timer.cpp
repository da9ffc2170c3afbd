/*
 * One thread sleeps until the earliest deadline in a time-ordered map and runs that task with the
 * lock released, so a task may itself call schedule.
 */
#include "delay_timer.h"

namespace lingora::server {

DelayTimer::DelayTimer() : thread_([this] { loop(); }) {}

DelayTimer::~DelayTimer() {
    stop();
}

void DelayTimer::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
            task = nullptr;
        }
    }
    // Still set only if it was not queued; it then runs on the caller's thread, outside the lock.
    if (task) task(); // already stopping: nothing waits any more
    wake_.notify_one();
}

void DelayTimer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void DelayTimer::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (tasks_.empty() && stopping_) return;
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = tasks_.begin();
        if (!stopping_ && wake_.wait_until(lock, first->first) != std::cv_status::timeout) continue;
        // An earlier task may have come in during the wait; only this thread erases, so the map is
        // not empty.
        first = tasks_.begin();
        if (!stopping_ && first->first > std::chrono::steady_clock::now()) continue;
        auto task = std::move(first->second);
        tasks_.erase(first);
        lock.unlock();
        task();
        lock.lock();
    }
}

} // namespace lingora::server
