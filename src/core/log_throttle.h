// Lets a log line that may repeat without end (a peer sending garbage, a client retrying) through a
// few times per interval and counts the rest, so that nobody outside can fill the log. Not
// thread-safe: one owner, one thread.
#pragma once

#include <QtGlobal>

namespace lingora {

class LogThrottle {
  public:
    LogThrottle(int linesPerInterval, qint64 intervalMs)
        : burst_(linesPerInterval), intervalMs_(intervalMs) {}

    // Whether the line may be logged at nowMs (a monotonic time); when it may, *held gets how many
    // were held back since the last one logged, so the line can say so.
    bool allow(qint64 nowMs, qint64* held) {
        if (logged_ == 0 || nowMs - windowStartMs_ >= intervalMs_) {
            windowStartMs_ = nowMs;
            logged_ = 0;
        }
        if (logged_ >= burst_) {
            ++held_;
            return false;
        }
        ++logged_;
        *held = held_;
        held_ = 0;
        return true;
    }

  private:
    const int burst_;
    const qint64 intervalMs_;
    qint64 windowStartMs_ = 0;
    int logged_ = 0;
    qint64 held_ = 0;
};

} // namespace lingora
