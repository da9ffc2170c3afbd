// A value that someone else supplies later (a dialog's result, a sheet's choice), awaitable once.
#pragma once

#include "clock.h"
#include "runtime.h"

#include <coroutine>
#include <memory>
#include <optional>

namespace lingora {

template <typename T> class Completion {
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };

  public:
    Completion() : state_(std::make_shared<State>()) {}

    // Supplies the value; only the first call counts. The waiter resumes on the event loop, never
    // inside this call, so a dialog may finish itself from its own handler.
    void complete(T value) const {
        if (state_->value) return;
        state_->value.emplace(std::move(value));
        if (auto h = std::exchange(state_->waiter, {})) {
            Runtime::clock().schedule(0, [h] { h.resume(); });
        }
    }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) const { state->waiter = h; }
        T await_resume() const { return *state->value; }
    };
    // Bind to a named local before awaiting (see async.h).
    Awaiter wait() const { return Awaiter{state_}; }

  private:
    std::shared_ptr<State> state_;
};

} // namespace lingora
