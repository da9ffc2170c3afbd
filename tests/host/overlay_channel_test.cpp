// The overlay channel both hosts serve, through the C API the application receives, and the floating
// subtitle window's arithmetic both hosts draw with.
#include "host_channels.h"
#include "method_codec.h"
#include "overlay_channel.h"
#include "subtitle_geometry.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using lingora::MethodCodec;
using lingora::plain::MethodCall;
using voxilo::HostChannels;
using voxilo::Overlay;
using voxilo::overlayChannelName;

namespace {

struct FakeOverlay : Overlay {
    bool open = false;
    int opened = 0;
    std::string original = "-", translation = "-";
    bool openOverlay() override {
        if (!open) ++opened;
        open = true;
        return true;
    }
    void closeOverlay() override { open = false; }
    bool isOverlayOpen() const override { return open; }
    void setOverlayTexts(const std::string& o, const std::string& t) override {
        if (!open) return;
        original = o;
        translation = t;
    }
};

// Sends one call through the C API the application receives; the reply as the application decodes it.
MethodCodec::Envelope send(const HostChannels& channels, const char* method, const QVariant& arguments = {}) {
    const QByteArray call = *MethodCodec::encodeMethodCall({QString::fromUtf8(method), arguments}).value;
    QByteArray reply;
    const LingoraHostApi* api = channels.api();
    const int sent = api->send(
        api->context, overlayChannelName, reinterpret_cast<const uint8_t*>(call.constData()),
        size_t(call.size()),
        [](void* context, const uint8_t* data, size_t size) {
            *static_cast<QByteArray*>(context) =
                QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
        },
        &reply);
    EXPECT_EQ(sent, 1);
    return *MethodCodec::decodeEnvelope(reply).value;
}

TEST(SharedOverlayChannel, AnswersTheFourMethodsThroughTheHostApi) {
    FakeOverlay overlay;
    HostChannels channels;
    channels.setHandler(overlayChannelName,
                        [&](const MethodCall& call) { return voxilo::handleOverlayCall(overlay, call); });
    using Kind = MethodCodec::Envelope::Kind;

    EXPECT_EQ(send(channels, "isPip").result, QVariant(false));
    EXPECT_EQ(send(channels, "startPip").result, QVariant(true));
    EXPECT_EQ(send(channels, "startPip").result, QVariant(true));
    EXPECT_EQ(overlay.opened, 1);
    EXPECT_EQ(send(channels, "isPip").result, QVariant(true));

    EXPECT_EQ(send(channels, "floatingText",
                   QVariantMap{{QStringLiteral("originalText"), QStringLiteral("\u00FC")},
                               {QStringLiteral("translateText"), QStringLiteral("t")}})
                  .result,
              QVariant(true));
    EXPECT_EQ(overlay.original, "\xC3\xBC");
    EXPECT_EQ(overlay.translation, "t");
    // A missing key or a value that is not a string gives an empty text.
    send(channels, "floatingText", QVariantMap{{QStringLiteral("originalText"), 5}});
    EXPECT_EQ(overlay.original, "");
    EXPECT_EQ(overlay.translation, "");
    EXPECT_EQ(send(channels, "floatingText", QStringLiteral("plain")).kind, Kind::NotImplemented);
    EXPECT_EQ(send(channels, "FloatingText", QVariantMap{}).kind, Kind::NotImplemented);

    EXPECT_EQ(send(channels, "closePip").result, QVariant(true));
    EXPECT_EQ(send(channels, "closePip").result, QVariant(true));
    EXPECT_EQ(send(channels, "isPip").result, QVariant(false));

    // A channel without a handler is not answered at all.
    const LingoraHostApi* api = channels.api();
    EXPECT_EQ(api->send(
                  api->context, "other", nullptr, 0, [](void*, const uint8_t*, size_t) {}, nullptr),
              0);
}

TEST(SubtitleGeometry, LongTextsScrollByWholeLinesUntilTheirLastLineFits) {
    // A 600 x 400 window: half 200; a 28-pixel font steps 32 pixels, leaving 160 pixels per half.
    const int lineStep = 32, avail = voxilo::subtitleAvail(200, lineStep);
    EXPECT_EQ(avail, 160);
    for (int height = 0; height <= 30 * 28; height += 7) {
        const int scroll = voxilo::subtitleScroll(height, avail, lineStep);
        EXPECT_EQ(scroll % lineStep, 0);
        EXPECT_LE(height - scroll, avail) << height;
        if (scroll > 0) EXPECT_GT(height - (scroll - lineStep), avail) << height;
    }
    // 30 wrapped lines: the first ones are above the window, the last one ends inside the upper half.
    const int scroll = voxilo::subtitleScroll(30 * 28, avail, lineStep);
    EXPECT_LT(10 - scroll + 28, 0);
    EXPECT_LE(10 - scroll + 30 * 28, 200);
}

} // namespace
