// The tag-keyed JSON form of protobuf messages, as stored in the settings: members named by decimal
// field tags in ascending order, unset fields omitted, 64-bit integers as decimal strings, bytes as Base64.
#pragma once

#include <QByteArray>

namespace google::protobuf {
class Message;
}

namespace lingora::tagjson {

QByteArray encode(const google::protobuf::Message& message);

// Clears message and fills it from text; throws AppError on malformed JSON or a member of the
// wrong type. Members with tags the message does not know are ignored.
void decode(const QByteArray& text, google::protobuf::Message* message);

template <typename M> M decodeAs(const QByteArray& text) {
    M m;
    decode(text, &m);
    return m;
}

} // namespace lingora::tagjson
