// Server messages as the client receives them: protobuf bytes from outside, the message type chosen by
// the first byte. Properties: what parses serialises to bytes that parse to the same message (and
// serialise the same again); it survives the tag-keyed JSON form the settings keep messages in; and a
// response's texts reach the screen as the same UTF-8 the server sent.
#include "app_error.h"
#include "fuzz_check.h"
#include "proto_messages.h"
#include "tag_json.h"

#include <QString>

#include <memory>

using namespace lingora;

namespace {

// The texts the client shows: QString from the message's std::string, and back for the recording.
void checkTexts(const google::protobuf::Message& m) {
    const auto* descriptor = m.GetDescriptor();
    const auto* reflection = m.GetReflection();
    for (int i = 0; i < descriptor->field_count(); ++i) {
        const auto* f = descriptor->field(i);
        if (f->type() != google::protobuf::FieldDescriptor::TYPE_STRING || f->is_repeated()) continue;
        const std::string s = reflection->GetString(m, f);
        FUZZ_CHECK(QString::fromStdString(s).toStdString() == s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const google::protobuf::Message& prototype = fuzz::pick(fuzz::serverMessages, data[0]);
    std::unique_ptr<google::protobuf::Message> received(prototype.New());
    if (!received->ParseFromArray(data + 1, int(size - 1))) return 0;

    const std::string bytes = received->SerializeAsString();
    std::unique_ptr<google::protobuf::Message> again(prototype.New());
    FUZZ_CHECK(again->ParseFromString(bytes));
    FUZZ_CHECK(fuzz::sameMessage(*received, *again));
    FUZZ_CHECK(again->SerializeAsString() == bytes);

    // Fields of a newer server the client does not know are not kept in the settings.
    std::unique_ptr<google::protobuf::Message> known(received->New());
    known->CopyFrom(*received);
    known->DiscardUnknownFields();
    std::unique_ptr<google::protobuf::Message> stored(prototype.New());
    tagjson::decode(tagjson::encode(*known), stored.get());
    FUZZ_CHECK(fuzz::sameMessage(*known, *stored));

    checkTexts(*received);
    return 0;
}
