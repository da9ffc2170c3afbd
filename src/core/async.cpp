/*
 * Turns a stored exception into text and joins a list of tasks into one result.
 */
#include "async.h"

namespace lingora {

QString errorText(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        // Caught before its base class, so the QString is returned without a round trip through
        // UTF-8.
        return e.text();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<void> whenAll(std::vector<QCoro::Task<void>> tasks) {
    std::exception_ptr first;
    for (auto& t : tasks) {
        try {
            co_await t;
        } catch (...) {
            // Keeps looping after a failure, so later tasks are still awaited.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

} // namespace lingora
