/*
 * A finished interval runs the waiting task and starts another, so steady calls run once per
 * interval.
 */
#include "throttler.h"

namespace lingora {

void Throttler2::run(std::function<void()> task) {
    pending_ = std::move(task);
    if (!busy_) _executeTask();
}

void Throttler2::_executeTask() {
    auto task = std::exchange(pending_, {});
    if (!task) return;
    busy_ = true;
    // Started before the task runs, so a run() from inside it waits.
    timer_.startOnce(intervalMs_, [this] {
        busy_ = false;
        if (pending_) _executeTask();
    });
    task();
}

void Throttler2::cancel() {
    pending_ = {};
    busy_ = false;
    timer_.cancel();
}

} // namespace lingora
