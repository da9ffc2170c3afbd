// Collapses bursts of work: the first task runs at once, tasks arriving while the interval runs
// collapse into one run of the newest at its end.
#pragma once

#include "clock.h"

#include <functional>

namespace lingora {

class Throttler2 {
  public:
    explicit Throttler2(qint64 intervalMs) : intervalMs_(intervalMs) {}

    void run(std::function<void()> task);
    // Drops a waiting task and stops the interval.
    void cancel();
    bool busy() const { return busy_; }

  private:
    void _executeTask();

    qint64 intervalMs_;
    std::function<void()> pending_;
    bool busy_ = false;
    Timer timer_;
};

} // namespace lingora
