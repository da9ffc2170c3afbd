// The tag-keyed JSON form of stored messages.
#include "app_error.h"
#include "tag_json.h"

#include "device.pb.h"
#include "language.pb.h"
#include "stt.pb.h"
#include "voxilo.pb.h"

#include <gtest/gtest.h>

using namespace lingora;

TEST(TagJson, WritesSetFieldsOnlyInAscendingTagOrder) {
    language::Language l;
    l.set_bcp47("zh-CN");
    l.set_cnname("普通话");
    EXPECT_EQ(tagjson::encode(l), QByteArray(R"({"1":"普通话","3":"zh-CN"})"));

    device::DeviceResponse d;
    d.set_identifier("u-1");
    d.set_id(9007199254740993LL); // not representable as a double
    d.set_code(0);
    d.set_message("ok \"quoted\"\n");
    EXPECT_EQ(tagjson::encode(d), QByteArray(R"({"1":"ok \"quoted\"\n","9":"9007199254740993","13":"u-1"})"));
    EXPECT_EQ(tagjson::decodeAs<device::DeviceResponse>(tagjson::encode(d)).id(), 9007199254740993LL);
}

TEST(TagJson, RoundTripsRepeatedNestedBytesAndExplicitZeros) {
    stt::SttResponse s;
    s.set_code(2);
    for (int i = 0; i < 2; ++i) {
        auto* info = s.add_list();
        info->set_name("line " + std::to_string(i));
        info->set_endpoint("h" + std::to_string(i) + ":443");
    }
    EXPECT_EQ(tagjson::encode(s), QByteArray(R"({"2":2,"3":[{"1":"line 0","2":"h0:443"},{"1":"line 1","2":"h1:443"}]})"));
    EXPECT_EQ(tagjson::decodeAs<stt::SttResponse>(tagjson::encode(s)).SerializeAsString(), s.SerializeAsString());

    voxilo::AudioRequest a;
    a.set_audiocontent(std::string("\x00\x01\xff", 3));
    a.set_seq(0);
    a.set_type(0);
    EXPECT_EQ(tagjson::encode(a), QByteArray(R"({"1":"AAH/","5":0,"10":"0"})"));
    const auto back = tagjson::decodeAs<voxilo::AudioRequest>(tagjson::encode(a));
    EXPECT_TRUE(back.has_seq());
    EXPECT_FALSE(back.has_audioencoding());
    EXPECT_EQ(back.audiocontent(), a.audiocontent());
}

TEST(TagJson, MalformedInputIsAnErrorNotACrash) {
    const char* bad[] = {"", "{", "[1,2]", R"({"1":5})", R"({"x":"a"})", R"({"9":"12ab"})", R"({"9":1.5})", "\"text\""};
    for (const char* text : bad) {
        device::DeviceResponse d;
        EXPECT_THROW(tagjson::decode(QByteArray(text), &d), AppError) << text;
    }
    // Unknown tags are ignored; a 64-bit number written as a JSON number is accepted.
    const auto d = tagjson::decodeAs<device::DeviceResponse>(R"({"9":42,"77":"later field"})");
    EXPECT_EQ(d.id(), 42);
}
