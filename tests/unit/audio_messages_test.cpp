// Which fields each kind of AudioRequest carries.
#include "app_global.h"
#include "audio_messages.h"

#include <gtest/gtest.h>

using namespace lingora;
using namespace lingora::audio_messages;

namespace {

// The tags present on the wire, in tag order.
std::vector<int> tagsOf(const voxilo::AudioRequest& r) {
    // ListFields reports a field with explicit presence once it has been set, even to 0, which is
    // how the tests tell a sent zero from an absent field.
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    r.GetReflection()->ListFields(r, &fields);
    std::vector<int> tags;
    for (auto* f : fields)
        tags.push_back(f->number());
    std::sort(tags.begin(), tags.end());
    return tags;
}

} // namespace

TEST(AudioMessages, EachKindSetsExactlyItsFields) {
    AppGlobal g;
    g.storedDeviceIdRead(QStringLiteral("dev"));
    g.appVersionRead(QStringLiteral("1.0:1"));
    g.clientIpFound(QStringLiteral("203.0.113.1"));
    // The time goes in as microseconds and is expected in milliseconds, cut and not rounded:
    // ...123'999 becomes ...123.
    const MessageCommon known = MessageCommon::from(g, QStringLiteral("cmn-Hans-CN"), 1'700'000'000'123'999);
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end.
    const QByteArray frame("\x00\x04\x00\x00\x00\x00", 6);
    const NetworkMetrics metrics{7, 800, 9000};

    struct Case {
        const char* name;
        voxilo::AudioRequest msg;
        std::vector<int> tags;
    };
    // The checks after the loop pick rows by index, so a new row belongs at the end.
    const Case cases[] = {
        {"grpc configuration", grpcConfiguration(known), {2, 3, 4, 5, 7, 8, 9, 11}},
        {"grpc heartbeat", grpcHeartbeat(known), {2, 3, 4, 5, 7, 8, 9}},
        {"quic handshake", quicHandshake(known, 0), {2, 3, 4, 5, 7, 8, 9, 10, 11}},
        {"quic heartbeat", quicHeartbeat(known, 3, metrics), {2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14}},
        {"grpc audio", grpcAudioFrame(known, frame, "s-1"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 11}},
        {"quic audio",
         quicAudioFrame(known, frame, "s-1", 4, std::nullopt),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tagsOf(c.msg), c.tags) << c.name;
        EXPECT_EQ(c.msg.timestamp(), 1'700'000'000'123) << c.name;
        EXPECT_EQ(c.msg.mode(), 0);
    }
    EXPECT_EQ(cases[0].msg.type(), 1);
    EXPECT_EQ(cases[0].msg.audioencoding(), 0);
    // An unset seq would read as 0 too; the tag list above is what proves that it was sent.
    EXPECT_EQ(cases[2].msg.seq(), 0u);
    EXPECT_EQ(cases[3].msg.queuebacklog(), 7);
    EXPECT_EQ(cases[3].msg.rttus(), 9000);
    EXPECT_EQ(cases[4].msg.type(), 0);
    EXPECT_EQ(cases[4].msg.audioencoding(), 1);
    // Without metrics the fields are still sent, as zeros: this row expects the same tags 12 to 14
    // as the heartbeat that has them.
    EXPECT_EQ(cases[5].msg.writecostus(), 0); // no metrics reported yet
}

TEST(AudioMessages, UnknownValuesStayOffTheWire) {
    AppGlobal g; // no device id, no IP, no version yet
    const auto config = grpcConfiguration(MessageCommon::from(g, std::nullopt, 5'000));
    EXPECT_FALSE(config.has_language());
    EXPECT_FALSE(config.has_ip());
    EXPECT_FALSE(config.has_deviceid());
    // Compared with the full configuration, tags 2, 3, 4 and 8 are gone: the values AppGlobal and
    // the caller didn't supply.
    EXPECT_EQ(tagsOf(config), (std::vector<int>{5, 7, 9, 11}));
    voxilo::AudioRequest parsed;
    ASSERT_TRUE(parsed.ParseFromString(config.SerializeAsString()));
    EXPECT_TRUE(parsed.has_audioencoding()); // the explicit 0 survives the wire
    EXPECT_FALSE(parsed.has_seq());
}
