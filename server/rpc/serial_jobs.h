// Jobs of one owner (a recognition stream) run in the order they were posted, one at a time, on a
// shared thread pool, so that slow work such as speech decoding never runs on the thread that
// posts it and never runs twice at once for the same owner.
#pragma once

#include <QThreadPool>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace lingora::server {

class SerialJobs {
  public:
    explicit SerialJobs(QThreadPool& pool) : pool_(pool), state_(std::make_shared<State>()) {}

    // Thread-safe. The job must keep alive whatever it uses; it may run after this object is gone.
    // Among owners waiting for a thread, those whose latest job came with a higher priority go first.
    void post(std::function<void()> job, int priority = 0);
    // Jobs posted and not yet started.
    size_t waiting() const;

  private:
    struct State {
        mutable std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool running = false; // a pool task is draining `jobs`
        int priority = 0;     // of the latest job
    };
    static void schedule(QThreadPool& pool, const std::shared_ptr<State>& state);
    static void drain(const std::shared_ptr<State>& state);

    QThreadPool& pool_;
    std::shared_ptr<State> state_;
};

} // namespace lingora::server
