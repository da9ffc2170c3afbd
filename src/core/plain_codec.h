// The standard method codec of named method channels, without Qt: a compact little-endian binary
// form of plain values, of method calls (method name + one argument) and of their replies (success,
// error, or an empty reply for "not implemented"). This is the codec's one implementation: the
// Windows host speaks it directly and the application's MethodCodec converts QVariant to and from it.
//
//   null 0, true 1, false 2, int32 3, int64 4, float64 6 (8-aligned), string 7 (UTF-8),
//   uint8 list 8, int32 list 9 (4-aligned), int64 list 10 (8-aligned), float64 list 11 (8-aligned),
//   list 12, map 13 (pairs in wire order), float32 list 14 (4-aligned)
//
// Sizes and counts use 1 byte below 254, 254 + uint16, or 255 + uint32. Alignment padding is counted
// from the start of the message. Decoding never reads past the end of its input: a malformed message
// yields an error text instead of a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lingora::plain {

struct Value {
    struct Entry;
    enum class Type : uint8_t {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
        // 5 was a large integer as hexadecimal text; no writer produces it any more and it is refused.
        Float64 = 6,
        String = 7,
        Uint8List = 8,
        Int32List = 9,
        Int64List = 10,
        Float64List = 11,
        List = 12,
        Map = 13,
        Float32List = 14,
    };
    Type type = Type::Null;
    int64_t integer = 0;      // Int32, Int64
    double number = 0;        // Float64
    std::string text;         // String (UTF-8); typed lists: their elements' little-endian bytes
    std::vector<Value> items; // List
    std::vector<Entry> pairs; // Map, in wire order

    static Value null();
    static Value boolean(bool b);
    // Written as int32 when it fits.
    static Value int64(int64_t v);
    static Value float64(double v);
    static Value string(std::string s);
    // A typed list from its elements' little-endian bytes.
    static Value typedList(Type type, std::string bytes);
    static Value list(std::vector<Value> items);
    static Value map(std::vector<Entry> entries);

    bool isString() const { return type == Type::String; }
    bool isMap() const { return type == Type::Map; }
    // The value under a string key of a map; null when absent or not a map. The last of repeated
    // keys wins.
    const Value* find(std::string_view key) const;
};

struct Value::Entry {
    Value key, value;
};

inline Value Value::null() {
    return Value();
}

struct MethodCall {
    std::string method;
    Value arguments;
};

// A reply. An empty reply means the other side has no implementation of the method.
struct Envelope {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    Value result;                            // Success
    std::string errorCode;                   // Error
    std::optional<std::string> errorMessage; // Error; absent travels as null
    Value errorDetails;                      // Error

    static Envelope success(Value v) { return {Kind::Success, std::move(v), {}, {}, {}}; }
    static Envelope error(std::string code, std::optional<std::string> message = std::string(),
                          Value details = {}) {
        return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static Envelope notImplemented() { return {}; }
};

template <typename T> struct Decoded {
    std::optional<T> value;
    std::string error; // set when value is absent
    explicit operator bool() const { return value.has_value(); }
};

// Encoding fails only for a value the wire cannot carry: an unknown type, or a typed list whose bytes
// are not a whole number of elements (the error says which).
Decoded<std::string> encodeValue(const Value& value);
// The empty message is null.
Decoded<Value> decodeValue(std::string_view message);

Decoded<std::string> encodeMethodCall(const MethodCall& call);
Decoded<MethodCall> decodeMethodCall(std::string_view message);

// Not implemented encodes as the empty message.
Decoded<std::string> encodeEnvelope(const Envelope& envelope);
Decoded<Envelope> decodeEnvelope(std::string_view message);

// Nesting deeper than this is rejected as malformed.
inline constexpr int maxDepth = 128;

// The size of one element of a typed list (also its alignment); 0 for any other type.
size_t elementSize(Value::Type type);

} // namespace lingora::plain
