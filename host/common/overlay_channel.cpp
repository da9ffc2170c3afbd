#include "overlay_channel.h"

namespace voxilo {

using lingora::MethodCodec;

namespace {

// The string under `key` in a map argument; empty when absent or not a string.
QString textOf(const QVariant& map, const QString& key) {
    QVariant value;
    if (map.typeId() == QMetaType::QVariantMap) {
        value = map.toMap().value(key);
    } else {
        for (const auto& [k, v] : map.value<MethodCodec::PairMap>())
            if (k.typeId() == QMetaType::QString && k.toString() == key) value = v;
    }
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

MethodCodec::Envelope handleOverlayCall(Overlay& overlay, const MethodCodec::MethodCall& call) {
    using Envelope = MethodCodec::Envelope;
    const QString& method = call.method;
    if (method == QLatin1String("startPip")) {
        if (!overlay.openOverlay())
            return Envelope::error(
                QStringLiteral("unavailable"),
                QStringLiteral("No window can be shown: the process has no GUI application"));
        return Envelope::success(true);
    }
    if (method == QLatin1String("closePip")) {
        overlay.closeOverlay();
        return Envelope::success(true);
    }
    if (method == QLatin1String("isPip")) return Envelope::success(overlay.isOverlayOpen());
    if (method == QLatin1String("floatingText")) {
        const int type = call.arguments.typeId();
        if (type != QMetaType::QVariantMap && type != qMetaTypeId<MethodCodec::PairMap>())
            return Envelope::notImplemented();
        overlay.setOverlayTexts(textOf(call.arguments, QStringLiteral("originalText")),
                                textOf(call.arguments, QStringLiteral("translateText")));
        return Envelope::success(true);
    }
    return Envelope::notImplemented();
}

} // namespace voxilo
