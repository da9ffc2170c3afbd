// The codec's plain implementation, which the Windows host speaks directly, against the Qt side that
// wraps it: the same bytes both ways, and malformed messages and values refused.
#include "method_codec.h"
#include "plain_codec.h"

#include <gtest/gtest.h>

#include <QVariantMap>

using lingora::MethodCodec;
using namespace lingora::plain;

namespace {

std::string bytes(const QByteArray& a) {
    return std::string(a.constData(), size_t(a.size()));
}
QByteArray qbytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

TEST(PlainCodec, DecodesTheApplicationsCallsAndReencodesThemIdentically) {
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
        const auto call = decodeMethodCall(bytes(*encoded.value));
        ASSERT_TRUE(call) << arguments.typeName() << ": " << call.error;
        EXPECT_EQ(call.value->method, "m");
        EXPECT_EQ(encodeMethodCall(*call.value).value, bytes(*encoded.value)) << arguments.typeName();
    }
}

TEST(PlainCodec, RepliesDecodeWithTheApplicationsCodec) {
    const auto success =
        MethodCodec::decodeEnvelope(qbytes(*encodeEnvelope(Envelope::success(Value::boolean(false))).value));
    ASSERT_TRUE(success);
    EXPECT_EQ(success.value->kind, MethodCodec::Envelope::Kind::Success);
    EXPECT_EQ(success.value->result, QVariant(false));

    const auto error =
        MethodCodec::decodeEnvelope(qbytes(*encodeEnvelope(Envelope::error("bad", "why")).value));
    ASSERT_TRUE(error);
    EXPECT_EQ(error.value->kind, MethodCodec::Envelope::Kind::Error);
    EXPECT_EQ(error.value->errorCode, QStringLiteral("bad"));
    EXPECT_EQ(error.value->errorMessage, QStringLiteral("why"));

    EXPECT_TRUE(encodeEnvelope(Envelope::notImplemented()).value->empty());

    // And the other way round: the application's replies decode here, a null message and the details
    // included, and encode again to the same bytes.
    const std::string wire = bytes(
        *MethodCodec::encodeEnvelope(MethodCodec::Envelope::error(QStringLiteral("c"), QString(), 5)).value);
    const auto decoded = decodeEnvelope(wire);
    ASSERT_TRUE(decoded) << decoded.error;
    EXPECT_EQ(decoded.value->kind, Envelope::Kind::Error);
    EXPECT_EQ(decoded.value->errorCode, "c");
    EXPECT_FALSE(decoded.value->errorMessage.has_value());
    EXPECT_EQ(decoded.value->errorDetails.integer, 5);
    EXPECT_EQ(encodeEnvelope(*decoded.value).value, wire);
}

TEST(PlainCodec, RejectsMalformedCallsWithoutReadingPastTheEnd) {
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
        const auto call = decodeMethodCall(message);
        EXPECT_FALSE(call) << testing::PrintToString(message);
        EXPECT_FALSE(call.error.empty());
        // The Qt side says the same.
        EXPECT_EQ(MethodCodec::decodeMethodCall(qbytes(message)).error.toStdString(), call.error);
    }
}

// Plain values can be built by hand; the encoder refuses those the wire cannot carry instead of writing
// bytes no decoder reads back.
TEST(PlainCodec, ValuesTheWireCannotCarryAreRefused) {
    Value unknownType;
    unknownType.type = Value::Type(5);
    Value bigInt32;
    bigInt32.type = Value::Type::Int32;
    bigInt32.integer = int64_t(1) << 40;
    const struct {
        const char* name;
        Value value;
        std::string error;
    } cases[] = {
        {"unknown type", unknownType, "Unsupported value of type 5"},
        {"int32 out of range", bigInt32, "Unsupported value: 1099511627776 does not fit int32"},
        {"partial element", Value::typedList(Value::Type::Float64List, std::string(12, '\0')),
         "Unsupported value: a typed list of 12 bytes is not a whole number of 8-byte elements"},
        {"nested in a map", Value::map({{Value::string("k"), unknownType}}), "Unsupported value of type 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto encoded = encodeValue(c.value);
        EXPECT_FALSE(encoded);
        EXPECT_EQ(encoded.error, c.error);
        EXPECT_FALSE(encodeMethodCall({"m", c.value}));
        EXPECT_FALSE(encodeEnvelope(Envelope::success(c.value)));
    }
}

} // namespace
