// Coroutine helpers built once on the runtime clock: delay, time-out, race, wait-for-all, spawn.
#pragma once

#include "app_error.h"
#include "clock.h"
#include "runtime.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <coroutine>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace lingora {

// The failure of an operation that did not complete in time.
class TimeoutError : public AppError {
  public:
    using AppError::AppError;
};

// A note on GCC 12, which builds this code: it destroys a temporary awaiter object twice in
// "co_await Awaiter{...}". Awaiters that own anything (a shared_ptr, a string) are therefore
// always bound to a named local before they are awaited. The same compiler mis-destroys coroutine
// parameters when a coroutine returns from inside a try block and also lets an exception escape;
// settle() below is the way to handle a failure without that shape.

// co_await DelayAwaiter{ms}: resumes on the event loop after ms of runtime-clock time (or of the
// clock given).
struct DelayAwaiter {
    qint64 ms;
    Clock* clock = nullptr;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
        (clock ? *clock : Runtime::clock()).schedule(ms, [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}
};

inline QCoro::Task<void> delay(qint64 ms) {
    co_await DelayAwaiter{ms};
}

inline QCoro::Task<void> delay(Clock& clock, qint64 ms) {
    co_await DelayAwaiter{ms, &clock};
}

namespace detail {

template <typename T> using Slot = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

} // namespace detail

// The observable outcome of a task that runs on its own (fire and forget, or tests).
template <typename T> struct Outcome {
    bool done = false;
    std::optional<detail::Slot<T>> value;
    std::exception_ptr error;
    QString errorText() const { return lingora::errorText(error); }
};

// Awaits a task and hands back its value or its error; never throws.
template <typename T> QCoro::Task<Outcome<T>> settle(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out.value.emplace();
        } else {
            out.value.emplace(co_await task);
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    out.done = true;
    co_return out;
}

namespace detail {

template <typename T> struct FirstOf {
    bool done = false;
    std::optional<Slot<T>> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void finish() {
        done = true;
        if (auto h = std::exchange(waiter, {})) h.resume();
    }
};

template <typename T> QCoro::Task<void> enter(QCoro::Task<T> task, std::shared_ptr<FirstOf<T>> state) {
    Outcome<T> out = co_await settle(std::move(task));
    if (!state->done) {
        state->value = std::move(out.value);
        state->error = out.error;
        state->finish();
    }
}

template <typename T> struct FirstOfAwaiter {
    std::shared_ptr<FirstOf<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
    T await_resume() {
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
};

} // namespace detail

// Completes with whichever task completes first, value or error; the others run on unobserved.
template <typename T> QCoro::Task<T> race(std::vector<QCoro::Task<T>> tasks) {
    auto state = std::make_shared<detail::FirstOf<T>>();
    for (auto& t : tasks)
        detail::enter<T>(std::move(t), state);
    detail::FirstOfAwaiter<T> awaiter{state};
    co_return co_await awaiter;
}

// The task's result, or TimeoutError(text) when it has not completed within ms. The time-out is a
// timer that ends with this call, so a call that finished early leaves nothing waiting behind it.
template <typename T> QCoro::Task<T> withTimeout(QCoro::Task<T> task, qint64 ms, QString text) {
    auto state = std::make_shared<detail::FirstOf<T>>();
    detail::enter<T>(std::move(task), state);
    Timer timeout;
    if (!state->done) {
        timeout.startOnce(ms, [state, text = std::move(text)] {
            if (state->done) return;
            state->error = std::make_exception_ptr(TimeoutError(text));
            state->finish();
        });
    }
    detail::FirstOfAwaiter<T> awaiter{state};
    co_return co_await awaiter;
}

// Waits until every task has completed, then fails with the first failure in list order, if any.
QCoro::Task<void> whenAll(std::vector<QCoro::Task<void>> tasks);

namespace detail {
template <typename T> QCoro::Task<void> observe(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            out->value.emplace();
        } else {
            out->value.emplace(co_await task);
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
} // namespace detail

// Lets a task run without awaiting it; the returned outcome fills in when it completes.
template <typename T> std::shared_ptr<Outcome<T>> spawn(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    detail::observe<T>(std::move(task), out);
    return out;
}

// Runs the event loop until the task completes and returns its value or rethrows its error.
// (QCoro::waitFor never returns when the task fails.) Objects released with deleteLater() are
// deleted on the way, as exec() would: processEvents() alone leaves them, and a command that runs
// for an hour would keep every timer it ever fired.
template <typename T> T runBlocking(QCoro::Task<T> task) {
    auto out = spawn(std::move(task));
    while (!out->done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (out->error) std::rethrow_exception(out->error);
    if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

} // namespace lingora
