#include "serial_jobs.h"

namespace lingora::server {
namespace {

// After this many jobs a task gives its thread back to the pool, so that one busy stream cannot hold
// a thread while others wait.
constexpr int kJobsPerTask = 16;

} // namespace

void SerialJobs::post(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (state_->running) return;
    state_->running = true;
    schedule(pool_, state_);
}

void SerialJobs::schedule(QThreadPool& pool, const std::shared_ptr<State>& state) {
    pool.start([&pool, state] {
        drain(state);
        std::lock_guard lock(state->mutex);
        if (state->jobs.empty())
            state->running = false;
        else
            schedule(pool, state); // the rest behind the other owners' tasks
    });
}

size_t SerialJobs::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->jobs.size();
}

void SerialJobs::drain(const std::shared_ptr<State>& state) {
    for (int i = 0; i < kJobsPerTask; ++i) {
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
