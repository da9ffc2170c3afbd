// How one measured line looks on the line selection page: failed, recommended and selected marks,
// its colour, protocol icon, tags and latency text.
#pragma once

#include "line_result.h"

#include <QString>

#include <optional>

namespace lingora {

struct LineCard {
    // Below this latency the fastest line carries the "推荐" tag.
    static constexpr int recommendBelowMs = 200;

    enum class Icon { WifiOff, Rocket, Shield };

    bool failed = false;
    bool recommended = false;
    bool selected = false;
    quint32 colour = 0; // ARGB
    Icon icon = Icon::Shield;
    QString title;       // "线路 N"
    QString modeTag;     // "兼容模式" or "加速模式"; empty for a failed line
    QString latencyText; // "<ms> ms" or "超时"
    QString maskedEndpoint;

    static QString iconName(Icon icon);
};

// The card of the result at position index (0-based) of a measurement sorted by latency.
LineCard lineCard(const LineResult& result, int index, const std::optional<QString>& selectedEndpoint);

// A line shown without giving its host away: as StringUtil::maskHost, but "***" for an empty one.
QString maskEndpoint(const QString& endpoint);

} // namespace lingora
