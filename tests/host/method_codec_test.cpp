/*
 * Pins the message codec to exact bytes and checks that it refuses damaged input. Values are
 * encoded, compared in hex with the expected wire form and decoded again; method calls and reply
 * envelopes, which are built from the same encoded values, go through the same round trip. Results
 * convert to bool and carry either a value or an error text, so a failed step can be reported with
 * its reason. The damaged messages are partly valid ones cut at successive lengths and partly
 * written by hand to break one rule at a time.
 */
#include "method_codec.h"

#include <QDate>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using lingora::MethodCodec;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A failed encoding is recorded but does not stop the test; value_or then supplies empty bytes
// instead of reading a value that is not there.
QByteArray encoded(const QVariant& v) {
    auto e = MethodCodec::encodeMessage(v);
    EXPECT_TRUE(e) << e.error.toStdString();
    return e.value.value_or(QByteArray());
}

} // namespace

// Each value with its exact wire form, then decoded back to an equal value.
TEST(MethodCodec, ValuesRoundTripThroughTheirWireForm) {
    // These lengths force the longer size forms. 300 is 0x012c, written as fe and the two bytes 2c
    // 01; 70000 is 0x00011170, written as ff and the four bytes 70 11 01 00. Short sizes take a
    // single byte.
    const QString longText(300, QLatin1Char('a'));
    const QByteArray bigBytes(70000, 'x');
    struct Case {
        const char* name;
        QVariant value;
        QByteArray wire; // empty: only round-trip checked
    };
    // Numbers are little-endian, and an integer takes the 03 form whenever its value fits in 32
    // bits, whatever its C++ type. Doubles and typed lists are padded with zeros up to a multiple
    // of their element size, counted from the start of the message: the double has its type byte
    // at offset 0, seven zeros, and its data at offset 8. A single int64 is not padded.
    const Case cases[] = {
        {"null", QVariant(), hex("00")},
        {"true", true, hex("01")},
        {"false", false, hex("02")},
        {"int32", 0x01020304, hex("0304030201")},
        {"negative int32", -2, hex("03feffffff")},
        {"int64", QVariant(qint64(1) << 40), hex("040000000000010000")},
        {"small int64 written as int32", QVariant(qint64(7)), hex("0307000000")},
        {"int64 minimum", QVariant(std::numeric_limits<qint64>::min()), hex("040000000000000080")},
        {"double, 8-aligned", 1.5, hex("0600000000000000000000000000f83f")},
        {"empty string", QString(), hex("0700")},
        {"utf-8 string", QStringLiteral("ü字"), hex("0705c3bce5ad97")},
        {"string of 300 bytes: 3-byte size", longText, hex("07fe2c01") + longText.toUtf8()},
        {"byte list of 70000: 5-byte size", bigBytes, hex("08ff70110100") + bigBytes},
        {"byte list", QByteArray("\x01\x02", 2), hex("08020102")},
        {"int32 list, 4-aligned", QVariant::fromValue(QList<qint32>{1, -1}), hex("0902000001000000ffffffff")},
        {"int64 list, 8-aligned", QVariant::fromValue(QList<qint64>{5}),
         hex("0a010000000000000500000000000000")},
        {"double list, 8-aligned", QVariant::fromValue(QList<double>{1.0}),
         hex("0b01000000000000000000000000f03f")},
        {"float32 list, 4-aligned", QVariant::fromValue(QList<float>{1.0f}), hex("0e0100000000803f")},
        {"list", QVariantList{1, QStringLiteral("a"), QVariant()}, hex("0c03030100000007016100")},
        {"map", QVariantMap{{QStringLiteral("k"), true}}, hex("0d0107016b01")},
        {"nested", QVariantMap{{QStringLiteral("l"), QVariantList{QVariantMap{}, 2.0}}}, {}},
        {"map with other keys",
         QVariant::fromValue(MethodCodec::PairMap{{1, QStringLiteral("one")}, {QVariant(), false}}),
         hex("0d02030100000007036f6e650002")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray wire = encoded(c.value);
        if (!c.wire.isEmpty()) EXPECT_EQ(wire.toHex(), c.wire.toHex());
        const auto back = MethodCodec::decodeMessage(wire);
        ASSERT_TRUE(back) << back.error.toStdString();
        // Maps with keys other than strings come back as a PairMap. Entries are compared by index,
        // so their order must survive too, and the sizes must match before b is indexed.
        if (c.value.typeId() == qMetaTypeId<MethodCodec::PairMap>()) {
            const auto a = c.value.value<MethodCodec::PairMap>(),
                       b = back.value->value<MethodCodec::PairMap>();
            ASSERT_EQ(a.size(), b.size());
            for (qsizetype i = 0; i < a.size(); ++i) {
                EXPECT_EQ(a[i].first, b[i].first);
                EXPECT_EQ(a[i].second, b[i].second);
            }
        } else if (c.value.typeId() == QMetaType::QString) {
            EXPECT_EQ(back.value->toString(), c.value.toString());
        } else {
            // The decoded type may differ from the one put in: the qint64 7 travels as an int32,
            // and QVariant compares the two as numbers.
            EXPECT_EQ(*back.value, c.value) << back.value->typeName();
        }
    }
}

TEST(MethodCodec, DoubleSpecialValuesSurvive) {
    // NaN is unequal even to itself, so it cannot go through the equality check of the table
    // above.
    const auto nan = MethodCodec::decodeMessage(encoded(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(nan.value->toDouble()));
    const auto inf = MethodCodec::decodeMessage(encoded(-std::numeric_limits<double>::infinity()));
    EXPECT_EQ(inf.value->toDouble(), -std::numeric_limits<double>::infinity());
}

TEST(MethodCodec, UnsupportedValuesAreRefusedByTheEncoder) {
    // The date sits inside a list, so the refusal has to travel up from a nested item and fail the
    // whole message.
    const auto e = MethodCodec::encodeMessage(QVariantList{QDate(2026, 12, 15)});
    EXPECT_FALSE(e);
    EXPECT_FALSE(e.error.isEmpty());
}

TEST(MethodCodec, MethodCallsAndEnvelopesRoundTrip) {
    const QVariantMap payload{{QStringLiteral("originalText"), QStringLiteral("你好")},
                              {QStringLiteral("translateText"), QStringLiteral("hello")}};
    const auto call = MethodCodec::encodeMethodCall({QStringLiteral("floatingText"), payload});
    ASSERT_TRUE(call);
    // A call is the method name as a string value followed directly by the arguments: 07 for a
    // string, 0c for the 12 bytes of "floatingText", then the map.
    EXPECT_TRUE(call.value->startsWith(hex("070c") + "floatingText"));
    const auto back = MethodCodec::decodeMethodCall(*call.value);
    ASSERT_TRUE(back) << back.error.toStdString();
    EXPECT_EQ(back.value->method, QStringLiteral("floatingText"));
    EXPECT_EQ(back.value->arguments.toMap(), payload);

    const auto ok = MethodCodec::encodeEnvelope(MethodCodec::Envelope::success(true));
    EXPECT_EQ(ok.value->toHex(), "0001");
    const auto okBack = MethodCodec::decodeEnvelope(*ok.value);
    EXPECT_EQ(okBack.value->kind, MethodCodec::Envelope::Kind::Success);
    EXPECT_EQ(okBack.value->result, QVariant(true));

    const auto err = MethodCodec::encodeEnvelope(
        MethodCodec::Envelope::error(QStringLiteral("E1"), QStringLiteral("broken"), QVariantList{1}));
    const auto errBack = MethodCodec::decodeEnvelope(*err.value);
    ASSERT_TRUE(errBack) << errBack.error.toStdString();
    EXPECT_EQ(errBack.value->kind, MethodCodec::Envelope::Kind::Error);
    EXPECT_EQ(errBack.value->errorCode, QStringLiteral("E1"));
    EXPECT_EQ(errBack.value->errorMessage, QStringLiteral("broken"));
    EXPECT_EQ(errBack.value->errorDetails, QVariant(QVariantList{1}));

    // An error with a null message and a trailing stack trace, as some writers send it.
    const auto withTrace =
        MethodCodec::decodeEnvelope(hex("01070145") + hex("00") + hex("00") + hex("070174"));
    // The bytes read as 01 for an error, "E" as the code, null for the message, null for the
    // details and "t" as the trace. The trace is optional, since the error envelope above decodes
    // without one.
    ASSERT_TRUE(withTrace) << withTrace.error.toStdString();
    EXPECT_EQ(withTrace.value->errorCode, QStringLiteral("E"));

    // "Not implemented" is the empty reply in both directions, so an envelope of zero bytes is
    // valid and not a truncated one.
    EXPECT_TRUE(MethodCodec::encodeEnvelope(MethodCodec::Envelope::notImplemented()).value->isEmpty());
    EXPECT_EQ(MethodCodec::decodeEnvelope({}).value->kind, MethodCodec::Envelope::Kind::NotImplemented);
}

// Every proper prefix of a valid message is truncated and must be refused, never read past.
TEST(MethodCodec, EveryTruncationIsRejected) {
    // The mixture makes cuts fall in many kinds of places: within a number, in alignment padding,
    // inside the three-byte size of the 300 bytes, and between a key and its value.
    const QVariant rich = QVariantMap{
        {QStringLiteral("list"), QVariantList{1, qint64(1) << 40, 2.5, QStringLiteral("x")}},
        {QStringLiteral("ints"), QVariant::fromValue(QList<qint32>{1, 2, 3})},
        {QStringLiteral("doubles"), QVariant::fromValue(QList<double>{1, 2})},
        {QStringLiteral("bytes"), QByteArray(300, 'b')},
    };
    const QByteArray value = encoded(rich);
    const QByteArray call = *MethodCodec::encodeMethodCall({QStringLiteral("m"), rich}).value;
    for (qsizetype n = 1; n < value.size(); ++n) {
        const auto d = MethodCodec::decodeMessage(value.left(n));
        EXPECT_FALSE(d) << "prefix " << n;
        EXPECT_FALSE(d.error.isEmpty());
    }
    // Starts at 0, because a call always needs a method name and so an empty one is refused as
    // well.
    for (qsizetype n = 0; n < call.size(); ++n)
        EXPECT_FALSE(MethodCodec::decodeMethodCall(call.left(n))) << n;
    const QByteArray reply = hex("00") + value;
    // Starts at 1, because zero bytes would mean "not implemented". A length of 1 leaves the
    // success byte without its value.
    for (qsizetype n = 1; n < reply.size(); ++n)
        EXPECT_FALSE(MethodCodec::decodeEnvelope(reply.left(n))) << n;
}

TEST(MethodCodec, GarbageAndOversizedMessagesAreRejected) {
    struct Case {
        const char* name;
        QByteArray message;
    };
    // Each 0c01 opens a list with one item, and the final 00 is a null in the innermost list. The
    // message is complete apart from its depth, so only the nesting limit can refuse it.
    QByteArray deepLists;
    for (int i = 0; i < MethodCodec::maxDepth + 10; ++i)
        deepLists += hex("0c01");
    deepLists += hex("00");
    // Sizes have to be checked against the bytes that remain. The string claims 0x80000000 bytes
    // and has 3; the int64 list claims 65536 elements, 524288 bytes, with 4 bytes left after its
    // size.
    const Case values[] = {
        {"unknown type", hex("0f")},
        {"old large-int form", hex("050130")},
        {"trailing bytes", hex("0000")},
        {"string longer than the message", hex("07ff00000080") + "abc"},
        {"list of 4 billion items", hex("0cffffffffff00")},
        {"int64 list larger than the rest", hex("0aff0000010000000000")},
        {"map missing its value", hex("0d0107016b")},
        {"3-byte size cut short", hex("07fe01")},
        {"nesting too deep", deepLists},
    };
    for (const auto& c : values) {
        SCOPED_TRACE(c.name);
        const auto d = MethodCodec::decodeMessage(c.message);
        EXPECT_FALSE(d);
        EXPECT_TRUE(d.error.startsWith(QStringLiteral("Message corrupted"))) << d.error.toStdString();
    }
    // The first message holds two readable values, the int32 1 and a null, and is refused only
    // because a method name must be a string.
    const Case calls[] = {
        {"method name not a string", hex("030100000000")},
        {"no argument", hex("07016d")},
        {"argument followed by garbage", hex("07016d0000")},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MethodCodec::decodeMethodCall(c.message));
    }
    // The third message stops after the null error message: the details may be null, but they may
    // not be left out.
    const Case envelopes[] = {
        {"unknown kind", hex("0200")},
        {"error code not a string", hex("0103010000000000")},
        {"error without details", hex("0107014500")},
        {"stack trace not a string", hex("010701450000030100000000")},
    };
    for (const auto& c : envelopes) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(MethodCodec::decodeEnvelope(c.message));
    }
}
