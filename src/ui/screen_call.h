// The one guard of every method a screen (QML) calls. Qt ends the process when an exception leaves
// such a call, so the body of each invokable that can fail runs through screenCall: whatever it
// throws is logged and becomes the notice the user sees, and the call returns the fallback.
#pragma once

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

namespace lingora {

// Logs the failure of the screen call `where` and shows its text as a toast.
void reportScreenError(const char* where, const std::exception_ptr& error) noexcept;

template <typename F, typename R = std::invoke_result_t<F>>
requires(!std::is_void_v<R>) R screenCall(const char* where, F&& body, R fallback = R{})
noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        reportScreenError(where, std::current_exception());
    }
    return fallback;
}

template <typename F>
requires std::is_void_v<std::invoke_result_t<F>>
void screenCall(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        reportScreenError(where, std::current_exception());
    }
}

} // namespace lingora
