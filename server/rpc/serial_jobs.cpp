#include "serial_jobs.h"

#include <chrono>

namespace lingora::server {
namespace {

// After this many jobs, or once it has run this long, a task gives its thread back to the pool, so
// that one busy stream cannot hold a thread while others wait: a live stream's next job waits at
// most about this long for a thread.
constexpr int kJobsPerTask = 16;
constexpr auto kTaskTime = std::chrono::milliseconds(20);

} // namespace

void SerialJobs::post(std::function<void()> job, int priority) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    state_->priority = priority;
    if (state_->running) return;
    state_->running = true;
    schedule(pool_, state_);
}

// Called with the state's lock held.
void SerialJobs::schedule(QThreadPool& pool, const std::shared_ptr<State>& state) {
    const int priority = state->priority;
    pool.start(
        [&pool, state] {
            drain(state);
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty())
                state->running = false;
            else
                schedule(pool, state); // the rest behind the other owners' tasks
        },
        priority);
}

size_t SerialJobs::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs.size();
}

void SerialJobs::drain(const std::shared_ptr<State>& state) {
    const auto until = std::chrono::steady_clock::now() + kTaskTime;
    for (int i = 0; i < kJobsPerTask && std::chrono::steady_clock::now() < until; ++i) {
        std::function<void()> job;
        {
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty()) return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        job();
    }
}

} // namespace lingora::server
