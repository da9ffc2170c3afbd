// The type rules of the note records: a value is taken only when it has the expected type.
#pragma once

#include <QString>
#include <QVariant>

#include <limits>
#include <optional>

namespace lingora::detail {

inline std::optional<qint64> integerOf(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::ULongLong:
        if (v.toULongLong() <= quint64(std::numeric_limits<qint64>::max())) return v.toLongLong();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

inline std::optional<QString> textOf(const QVariant& v) {
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

template <typename T> QVariant orNull(const std::optional<T>& v) {
    return v ? QVariant::fromValue(*v) : QVariant();
}

} // namespace lingora::detail
