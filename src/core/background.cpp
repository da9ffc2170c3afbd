/*
 * Moves jobs to pool threads and results back to the main loop, with a mutex-guarded count of jobs
 * in between.
 */
#include "background.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace lingora {

void postToLoop(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) return; // shutting down: nobody is waiting any more
    // Queued even from the main thread, so fn never runs inside this call.
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

namespace background {

namespace {
std::mutex mutex;
std::condition_variable idle;
int pending = 0;
} // namespace

void begin() {
    std::lock_guard lock(mutex);
    ++pending;
}

void end() {
    std::lock_guard lock(mutex);
    if (--pending == 0) idle.notify_all();
}

void waitIdle() {
    std::unique_lock lock(mutex);
    // onWorker calls end() after postToLoop(), so at zero its results have already been posted.
    idle.wait(lock, [] { return pending == 0; });
}

void start(std::function<void()> fn) {
    QThreadPool::globalInstance()->start(std::move(fn));
}

} // namespace background

} // namespace lingora
