// Work off the event loop: a function runs on a pool thread and its result comes back to the loop.
#pragma once

#include "app_error.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lingora {

// Runs fn on the main event loop; callable from any thread.
void postToLoop(std::function<void()> fn);

namespace background {

// Jobs handed to a worker and not yet back on the loop. Virtual time (tests) waits for them, so
// that background work completes as if at once.
void begin();
void end();
void waitIdle();
// Starts fn on the application's thread pool.
void start(std::function<void()> fn);

} // namespace background

// Runs fn on a worker thread and resumes on the event loop with its value, or rethrows its error.
// fn must not touch objects of the event loop.
template <typename T> QCoro::Task<T> onWorker(std::function<T()> fn) {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<State> s;
        bool await_ready() const noexcept { return s->done; }
        void await_suspend(std::coroutine_handle<> h) { s->waiter = h; }
        void await_resume() const noexcept {}
    };
    auto st = std::make_shared<State>();
    background::begin();
    background::start([st, fn = std::move(fn)]() mutable {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
        postToLoop([st, value = std::move(value), error]() mutable {
            st->value = std::move(value);
            st->error = error;
            st->done = true;
            if (auto h = std::exchange(st->waiter, {})) h.resume();
        });
        background::end();
    });
    Awaiter awaiter{st}; // named: see the note on awaiters in async.h
    co_await awaiter;
    if (st->error) std::rethrow_exception(st->error);
    co_return std::move(*st->value);
}

} // namespace lingora
