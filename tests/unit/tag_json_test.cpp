// The tag-keyed JSON form of stored messages.
#include "app_error.h"
#include "tag_json.h"

#include "device.pb.h"
#include "language.pb.h"
#include "stt.pb.h"
#include "voxilo.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <gtest/gtest.h>

#include <memory>

using namespace lingora;

// Checks tagjson, which turns a protobuf message into a compact JSON object keyed by field number
// and back again. encode returns the bytes, decode fills a message supplied by the caller, and
// decodeAs returns a new one; bad input surfaces as AppError. The first tests use the
// application's own messages and compare exact bytes, so a change in key order, quoting or number
// form fails them. The integer limits are tested on a message type assembled at run time, which
// has one field for each integer type.
TEST(TagJson, WritesSetFieldsOnlyInAscendingTagOrder) {
    language::Language l;
    l.set_bcp47("zh-CN");
    // Set after bcp47 but written before it, because the order follows the tags 1 and 3 and not
    // the calls.
    l.set_cnname("普通话");
    EXPECT_EQ(tagjson::encode(l), QByteArray(R"({"1":"普通话","3":"zh-CN"})"));

    device::DeviceResponse d;
    d.set_identifier("u-1");
    // This is 2^53 + 1; passing through a double would turn it into 9007199254740992. The quoted
    // form in the JSON keeps every digit.
    d.set_id(9007199254740993LL); // not representable as a double
    // A zero here leaves no key in the output below, just as if the field had not been set.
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
    EXPECT_EQ(tagjson::encode(s),
              QByteArray(R"({"2":2,"3":[{"1":"line 0","2":"h0:443"},{"1":"line 1","2":"h1:443"}]})"));
    // Serialized bytes are compared because protobuf messages have no equality operator.
    EXPECT_EQ(tagjson::decodeAs<stt::SttResponse>(tagjson::encode(s)).SerializeAsString(),
              s.SerializeAsString());

    voxilo::AudioRequest a;
    // The length is needed: without it the string would end at the leading zero byte and be empty.
    a.set_audiocontent(std::string("\x00\x01\xff", 3));
    a.set_seq(0);
    a.set_type(0);
    // These zeros are written because the fields were set explicitly. The bytes 00 01 ff become
    // AAH/ in base64, and of the two zeros the 64-bit one is quoted.
    EXPECT_EQ(tagjson::encode(a), QByteArray(R"({"1":"AAH/","5":0,"10":"0"})"));
    const auto back = tagjson::decodeAs<voxilo::AudioRequest>(tagjson::encode(a));
    EXPECT_TRUE(back.has_seq());
    // A key missing from the JSON leaves its field unset instead of set to a default.
    EXPECT_FALSE(back.has_audioencoding());
    EXPECT_EQ(back.audiocontent(), a.audiocontent());
}

TEST(TagJson, MalformedInputIsAnErrorNotACrash) {
    // In order: no input, a cut-off object, an array, a number for a text field, a key that is no
    // tag, digits followed by letters, a fraction for an integer, and a bare string.
    const char* bad[] = {
        "", "{", "[1,2]", R"({"1":5})", R"({"x":"a"})", R"({"9":"12ab"})", R"({"9":1.5})", "\"text\""};
    for (const char* text : bad) {
        device::DeviceResponse d;
        EXPECT_THROW(tagjson::decode(QByteArray(text), &d), AppError) << text;
    }
    // Unknown tags are ignored; a 64-bit number written as a JSON number is accepted.
    const auto d = tagjson::decodeAs<device::DeviceResponse>(R"({"9":42,"77":"later field"})");
    EXPECT_EQ(d.id(), 42);
}

namespace {

// A message with one field of each integer type: "1" int32, "2" uint32, "3" int64, "4" uint64.
const google::protobuf::Message& integerPrototype() {
    // The factory keeps a pointer to the pool and owns the prototype. Statics are destroyed in
    // reverse order, so the pool has to be declared first.
    static google::protobuf::DescriptorPool pool;
    static google::protobuf::DynamicMessageFactory factory(&pool);
    static const google::protobuf::Message* prototype = [] {
        google::protobuf::FileDescriptorProto file;
        file.set_name("integers.proto");
        file.set_syntax("proto3");
        auto* message = file.add_message_type();
        message->set_name("Integers");
        const std::pair<const char*, google::protobuf::FieldDescriptorProto::Type> fields[] = {
            {"i32", google::protobuf::FieldDescriptorProto::TYPE_INT32},
            {"u32", google::protobuf::FieldDescriptorProto::TYPE_UINT32},
            {"i64", google::protobuf::FieldDescriptorProto::TYPE_INT64},
            {"u64", google::protobuf::FieldDescriptorProto::TYPE_UINT64},
        };
        for (const auto& [name, type] : fields) {
            auto* field = message->add_field();
            field->set_name(name);
            // field_size() already counts the field just added, so the numbers run from 1 to 4 in
            // table order.
            field->set_number(message->field_size());
            field->set_type(type);
            field->set_label(google::protobuf::FieldDescriptorProto::LABEL_OPTIONAL);
        }
        return factory.GetPrototype(pool.BuildFile(file)->message_type(0));
    }();
    return *prototype;
}

} // namespace

TEST(TagJson, IntegersOutsideTheirFieldsRangeAreFormatErrors) {
    struct Case {
        const char* json;
        const char* value; // the field's value as decimal text, nullptr when the input is refused
    };
    // The rows sit on both sides of each type's limits. "4294967297" is 2^32 + 1 and would become
    // 1 if cut to 32 bits; 1e19 is too large for int64 but fits uint64, so tag 3 refuses it and
    // tag 4 accepts it.
    const Case cases[] = {
        {R"({"1":2147483647})", "2147483647"},
        {R"({"1":"-2147483648"})", "-2147483648"},
        {R"({"1":2147483648})", nullptr},
        {R"({"1":-2147483649})", nullptr},
        {R"({"1":1e20})", nullptr},
        {R"({"1":"4294967297"})", nullptr},
        {R"({"1":2.5})", nullptr},
        {R"({"2":4294967295})", "4294967295"},
        {R"({"2":"4294967297"})", nullptr},
        {R"({"2":4294967296})", nullptr},
        {R"({"2":-1})", nullptr},
        {R"({"2":"-1"})", nullptr},
        {R"({"3":"9223372036854775807"})", "9223372036854775807"},
        {R"({"3":-9223372036854775808})", "-9223372036854775808"},
        {R"({"3":9007199254740993})", "9007199254740993"},
        {R"({"3":"9223372036854775808"})", nullptr},
        {R"({"3":9223372036854775808})", nullptr},
        {R"({"3":1e19})", nullptr},
        {R"({"3":"-9223372036854775809"})", nullptr},
        {R"({"4":"18446744073709551615"})", "18446744073709551615"},
        {R"({"4":1e19})", "10000000000000000000"},
        {R"({"4":"18446744073709551616"})", nullptr},
        {R"({"4":18446744073709551616})", nullptr},
        {R"({"4":"-1"})", nullptr},
        {R"({"4":-1})", nullptr},
        {R"({"4":0.5})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // New() hands ownership to the caller, and a new message for each row keeps values from
        // carrying over.
        std::unique_ptr<google::protobuf::Message> m(integerPrototype().New());
        if (!c.value) {
            EXPECT_THROW(tagjson::decode(QByteArray(c.json), m.get()), AppError);
            continue;
        }
        ASSERT_NO_THROW(tagjson::decode(QByteArray(c.json), m.get()));
        std::vector<const google::protobuf::FieldDescriptor*> set;
        m->GetReflection()->ListFields(*m, &set);
        // ListFields leaves out proto3 fields that are zero and have no presence, so an accepted
        // row needs a non-zero value.
        ASSERT_EQ(set.size(), 1u);
        // The encoder writes 64-bit values as strings and 32-bit values as numbers.
        const QByteArray written = tagjson::encode(*m);
        // With a single field the first colon ends the key: {"1":2147483647} gives 2147483647}
        // and, with the brace chopped off, 2147483647. Quotes around 64-bit values are removed in
        // the next step.
        const QByteArray value = written.mid(written.indexOf(':') + 1).chopped(1);
        EXPECT_EQ(QByteArray(value).replace('"', "").toStdString(), c.value);
    }
}
