// The tag-keyed JSON reader on any text, into a message chosen by the first byte. Properties: a text it
// accepts writes back to a text that reads as the same message, the writing is stable (written again it
// gives the same bytes), and the message survives the wire form too.
#include "app_error.h"
#include "fuzz_check.h"
#include "proto_messages.h"
#include "tag_json.h"

#include <memory>

using namespace lingora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const google::protobuf::Message& prototype = fuzz::pick(fuzz::storedMessages, data[0]);
    const QByteArray text = fuzzBytes(data + 1, size - 1);

    std::unique_ptr<google::protobuf::Message> read(prototype.New());
    try {
        tagjson::decode(text, read.get());
    } catch (const AppError&) {
        return 0;
    }
    const QByteArray written = tagjson::encode(*read);
    std::unique_ptr<google::protobuf::Message> again(prototype.New());
    tagjson::decode(written, again.get()); // must not throw: the writer's own output
    FUZZ_CHECK(fuzz::sameMessage(*read, *again));
    FUZZ_CHECK(tagjson::encode(*again) == written);

    std::unique_ptr<google::protobuf::Message> wire(prototype.New());
    FUZZ_CHECK(wire->ParseFromString(read->SerializeAsString()));
    FUZZ_CHECK(fuzz::sameMessage(*read, *wire));
    return 0;
}
