// The race both endpoint lists use: every source is asked at once, the first usable answer wins,
// and a failed or unusable answer turns into "nothing" only some time after it came.
#pragma once

#include "async.h"
#include "logging.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace lingora {

namespace detail {
template <typename T, typename Usable>
QCoro::Task<std::optional<T>> usableOrNothingLater(QString source, std::function<QCoro::Task<T>(QString)> ask,
                                                   Usable usable, qint64 fallbackMs) {
    auto answer = co_await settle(ask(source));
    if (answer.error)
        qCInfo(lcRpc).noquote() << QStringLiteral("请求失败: %1 -> %2").arg(source, errorText(answer.error));
    else if (usable(*answer.value))
        co_return std::optional<T>(std::move(*answer.value));
    co_await delay(fallbackMs);
    co_return std::nullopt;
}
} // namespace detail

// Throws AppError for an empty list of sources, which could never complete.
template <typename T, typename Usable>
QCoro::Task<std::optional<T>> firstUsable(QStringList sources, std::function<QCoro::Task<T>(QString)> ask,
                                          Usable usable, qint64 fallbackMs) {
    if (sources.isEmpty()) throw AppError(QStringLiteral("nothing to ask"));
    std::vector<QCoro::Task<std::optional<T>>> asks;
    for (const QString& source : sources)
        asks.push_back(detail::usableOrNothingLater<T>(source, ask, usable, fallbackMs));
    co_return co_await race(std::move(asks));
}

} // namespace lingora
