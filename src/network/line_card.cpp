/*
 * Turns one measured result and its position into the values a line card shows. Failure is decided
 * first and overrides protocol and latency in the colour, icon, tag and latency text.
 */
#include "line_card.h"

#include "string_util.h"

namespace lingora {

namespace {
constexpr quint32 grey = 0xFF9E9E9E;
constexpr quint32 green = 0xFF43A047;
constexpr quint32 orange = 0xFFFB8C00;
constexpr quint32 deepOrange = 0xFFF4511E;
constexpr quint32 blue = 0xFF1E88E5;

// Only QUIC lines are graded by latency: 99 ms is green, 100 to 299 orange, 300 and above deep
// orange. Other protocols are blue at any latency that has not failed.
quint32 colourOf(const LineResult& r, bool failed) {
    if (failed) return grey;
    if (r.protocol != QLatin1String("QUIC")) return blue;
    if (r.latency < 100) return green;
    if (r.latency < 300) return orange;
    return deepOrange;
}
} // namespace

QString LineCard::iconName(Icon icon) {
    switch (icon) {
    case Icon::WifiOff:
        return QStringLiteral("wifiOff");
    case Icon::Rocket:
        return QStringLiteral("rocket");
    case Icon::Shield:
        return QStringLiteral("shield");
    }
    // Reached only by a value outside the enum; with no default case the compiler can warn about
    // an Icon missing from the switch.
    return {};
}

LineCard lineCard(const LineResult& result, int index, const std::optional<QString>& selectedEndpoint) {
    LineCard card;
    card.failed = result.latency >= LineResult::unreachable;
    // Relies on the results being sorted by latency: position 0 is recommended at 199 ms, and at
    // 200 ms no line is.
    card.recommended = index == 0 && result.latency < LineCard::recommendBelowMs;
    card.selected = selectedEndpoint && *selectedEndpoint == result.endpoint;
    card.colour = colourOf(result, card.failed);
    card.icon = card.failed                                ? LineCard::Icon::WifiOff
                : result.protocol == QLatin1String("QUIC") ? LineCard::Icon::Rocket
                                                           : LineCard::Icon::Shield;
    card.title = QStringLiteral("线路 %1").arg(index + 1);
    if (!card.failed)
        card.modeTag =
            result.protocol == QLatin1String("TCP") ? QStringLiteral("兼容模式") : QStringLiteral("加速模式");
    card.latencyText = card.failed ? QStringLiteral("超时") : QStringLiteral("%1 ms").arg(result.latency);
    card.maskedEndpoint = maskEndpoint(result.endpoint);
    return card;
}

QString maskEndpoint(const QString& endpoint) {
    if (endpoint.isEmpty()) return QStringLiteral("***");
    return StringUtil::maskHost(endpoint);
}

} // namespace lingora
