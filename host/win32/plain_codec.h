// The standard method codec without Qt, for the Windows host: plain values, method calls and reply
// envelopes in the same little-endian binary form the application speaks. Decoding never reads past
// the end of its input; a malformed message yields an error text instead of a value.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace voxilo::plain {

struct Value {
    struct Entry;
    enum class Type : uint8_t {
        Null = 0,
        True = 1,
        False = 2,
        Int32 = 3,
        Int64 = 4,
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
    int64_t integer = 0;
    double number = 0;
    std::string text;         // String (UTF-8); typed lists: their raw element bytes
    std::vector<Value> items; // List
    std::vector<Entry> pairs; // Map, in wire order

    static Value null();
    static Value boolean(bool b);
    static Value int64(int64_t v);
    static Value string(std::string s);
    static Value map(std::vector<Entry> entries);

    bool isString() const { return type == Type::String; }
    bool isMap() const { return type == Type::Map; }
    // The value under a string key of a map; null when absent or not a map.
    const Value* find(const std::string& key) const;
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

struct Envelope {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    Value result;
    std::string errorCode, errorMessage;

    static Envelope success(Value v) { return {Kind::Success, std::move(v), {}, {}}; }
    static Envelope error(std::string code, std::string message) {
        return {Kind::Error, {}, std::move(code), std::move(message)};
    }
    static Envelope notImplemented() { return {}; }
};

// Encoding carries every type above; the decoders return false and set `error` on malformed input.
std::string encodeValue(const Value& value);
std::string encodeMethodCall(const MethodCall& call);
std::string encodeEnvelope(const Envelope& envelope); // not implemented: the empty message

bool decodeMethodCall(const std::string& message, MethodCall& call, std::string& error);
bool decodeEnvelope(const std::string& message, Envelope& envelope, std::string& error);

inline constexpr int maxDepth = 128;

} // namespace voxilo::plain
