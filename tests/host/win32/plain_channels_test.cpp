// The Windows host's Qt-free codec and overlay channel: they must speak exactly the application's
// method codec, answer the overlay channel as the Linux host does and survive malformed messages.
#include "method_codec.h"
#include "plain_channels.h"
#include "subtitle_geometry.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using lingora::MethodCodec;
using namespace voxilo::plain;

namespace {

std::string bytes(const QByteArray& a) {
    return std::string(a.constData(), size_t(a.size()));
}
QByteArray qbytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

TEST(Win32PlainCodec, DecodesTheApplicationsCallsAndReencodesThemIdentically) {
    MethodCodec::PairMap mixedKeys{{QVariant(1), QVariant(QStringLiteral("one"))},
                                   {QVariant(QStringLiteral("k")), QVariant()}};
    const QVariant cases[] = {
        QVariant(),
        QVariant(true),
        QVariant(-7),
        QVariant(qint64(1) << 40),
        QVariant(2.5),
        QVariant(QStringLiteral("\u4F60\u597D")),
        QVariant(QString(300, QLatin1Char('x'))), // a size beyond one byte
        QVariant(QByteArray("\x01\x02\x03", 3)),
        QVariant::fromValue(QList<qint32>{1, -2}),
        QVariant::fromValue(QList<double>{0.5}),
        QVariant(QVariantList{1, QStringLiteral("a"), QVariantList{}}),
        QVariant(QVariantMap{{QStringLiteral("originalText"), QStringLiteral("o")},
                             {QStringLiteral("translateText"), 3}}),
        QVariant::fromValue(mixedKeys),
    };
    for (const QVariant& arguments : cases) {
        const auto encoded = MethodCodec::encodeMethodCall({QStringLiteral("m"), arguments});
        ASSERT_TRUE(encoded) << encoded.error.toStdString();
        MethodCall call;
        std::string error;
        ASSERT_TRUE(decodeMethodCall(bytes(*encoded.value), call, error))
            << arguments.typeName() << ": " << error;
        EXPECT_EQ(call.method, "m");
        EXPECT_EQ(encodeMethodCall(call), bytes(*encoded.value)) << arguments.typeName();
    }
}

TEST(Win32PlainCodec, RepliesDecodeWithTheApplicationsCodec) {
    const auto success =
        MethodCodec::decodeEnvelope(qbytes(encodeEnvelope(Envelope::success(Value::boolean(false)))));
    ASSERT_TRUE(success);
    EXPECT_EQ(success.value->kind, MethodCodec::Envelope::Kind::Success);
    EXPECT_EQ(success.value->result, QVariant(false));

    const auto error = MethodCodec::decodeEnvelope(qbytes(encodeEnvelope(Envelope::error("bad", "why"))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.value->kind, MethodCodec::Envelope::Kind::Error);
    EXPECT_EQ(error.value->errorCode, QStringLiteral("bad"));
    EXPECT_EQ(error.value->errorMessage, QStringLiteral("why"));

    EXPECT_TRUE(encodeEnvelope(Envelope::notImplemented()).empty());

    // And the other way round: the application's replies decode here.
    Envelope decoded;
    std::string why;
    ASSERT_TRUE(decodeEnvelope(
        bytes(*MethodCodec::encodeEnvelope(MethodCodec::Envelope::error(QStringLiteral("c"), QString(), 5))
                   .value),
        decoded, why))
        << why;
    EXPECT_EQ(decoded.kind, Envelope::Kind::Error);
    EXPECT_EQ(decoded.errorCode, "c");
}

TEST(Win32PlainCodec, RejectsMalformedCallsWithoutReadingPastTheEnd) {
    std::string deep;
    for (int i = 0; i < 1000; ++i)
        deep += "\x0c\x01"; // lists nested far beyond the limit
    const std::string cases[] = {
        {},
        std::string("\x07", 1), // a string without its size
        std::string("\x07\x05"
                    "ab",
                    4),                                      // a string shorter than its size
        std::string("\x07\x01m\x07\xff\xff\xff\xff\x7f", 9), // an argument size far beyond the message
        std::string("\x07\x01m\x0d\xfe\xff\xff", 7),         // a map of 65535 entries in three bytes
        std::string("\x03\x00\x00\x00\x00\x00", 6),          // the method name is not a string
        std::string("\x07\x01m\x00\x00", 5),                 // trailing bytes
        std::string("\x07\x01m\x63", 4),                     // an unknown type
        "\x07\x01m" + deep,
    };
    for (const std::string& message : cases) {
        MethodCall call;
        std::string error;
        EXPECT_FALSE(decodeMethodCall(message, call, error)) << testing::PrintToString(message);
        EXPECT_FALSE(error.empty());
    }
}

struct FakeOverlay : Overlay {
    bool open = false;
    int opened = 0;
    std::string original = "-", translation = "-";
    void openOverlay() override {
        if (!open) ++opened;
        open = true;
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

TEST(Win32OverlayChannel, AnswersTheFourMethodsThroughTheHostApi) {
    FakeOverlay overlay;
    HostChannels channels;
    channels.setHandler(overlayChannelName,
                        [&](const MethodCall& call) { return handleOverlayCall(overlay, call); });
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

TEST(Win32SubtitleGeometry, LongTextsScrollByWholeLinesUntilTheirLastLineFits) {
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
