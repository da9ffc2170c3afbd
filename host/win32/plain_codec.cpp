/*
 * Turns method calls, replies and their values into byte strings and back. Writer and Reader
 * mirror each other: a type byte, then a length or padding where the type needs one, then the
 * payload, with lists and maps handled by recursion. Padding counts from the first byte of the
 * message, so a message has to be written by one Writer and read by one Reader from its start. A
 * failed read returns false up through the nested calls, and the decode functions pass on the
 * Reader's error text.
 */
#include "plain_codec.h"

#include <cstring>

namespace voxilo::plain {

Value Value::int64(int64_t v) {
    Value out;
    // The narrowest type that fits is chosen: 2147483647 becomes Int32, 2147483648 becomes Int64.
    // The number itself sits in the same field either way.
    out.type = (v >= INT32_MIN && v <= INT32_MAX) ? Type::Int32 : Type::Int64;
    out.integer = v;
    return out;
}

Value Value::string(std::string s) {
    Value out;
    out.type = Type::String;
    out.text = std::move(s);
    return out;
}

Value Value::boolean(bool b) {
    Value out;
    out.type = b ? Type::True : Type::False;
    return out;
}

Value Value::map(std::vector<Entry> entries) {
    Value out;
    out.type = Type::Map;
    out.pairs = std::move(entries);
    return out;
}

// The result points into this value's own pairs, so it lasts only as long as they are unchanged.
// Null means no such key, or not a map.
const Value* Value::find(const std::string& key) const {
    const Value* found = nullptr;
    if (type != Type::Map) return nullptr;
    for (const auto& [k, v] : pairs)
        if (k.type == Type::String && k.text == key) found = &v; // the last of repeated keys wins
    return found;
}

namespace {

// Element size of the typed lists (also their alignment).
size_t elementSize(Value::Type type) {
    switch (type) {
    case Value::Type::Uint8List:
        return 1;
    case Value::Type::Int32List:
    case Value::Type::Float32List:
        return 4;
    case Value::Type::Int64List:
    case Value::Type::Float64List:
        return 8;
    default:
        // Not usable as a size: callers divide by the result, so they must pass one of the five
        // list types.
        return 0;
    }
}

class Writer {
  public:
    std::string out;

    void byte(uint8_t b) { out.push_back(char(b)); }
    template <typename T> void raw(T v) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T)); // both ends of this host are little-endian
        out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
    }
    // Lengths take one, three or five bytes: 200 is the byte 200, 254 is the byte 254 followed by
    // FE 00, and 70000 is the byte 255 followed by 70 11 01 00.
    void size(size_t n) {
        if (n < 254) {
            byte(uint8_t(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(uint16_t(n));
        } else {
            byte(255);
            raw(uint32_t(n));
        }
    }
    // Pads by the length written so far, so it belongs after the type byte and any count. A
    // Float64 at the start of a message has its type at byte 0, zeros in bytes 1 to 7 and the
    // number from byte 8.
    void align(size_t to) {
        while (out.size() % to != 0)
            byte(0);
    }
    void string(const std::string& s) {
        byte(uint8_t(Value::Type::String));
        size(s.size());
        out += s;
    }
    void value(const Value& v) {
        switch (v.type) {
        // For these three the type byte is the whole value.
        case Value::Type::Null:
        case Value::Type::True:
        case Value::Type::False:
            byte(uint8_t(v.type));
            return;
        case Value::Type::Int32:
            byte(uint8_t(v.type));
            raw(int32_t(v.integer));
            return;
        case Value::Type::Int64:
            byte(uint8_t(v.type));
            raw(int64_t(v.integer));
            return;
        case Value::Type::Float64:
            byte(uint8_t(v.type));
            align(8);
            raw(v.number);
            return;
        case Value::Type::String:
            string(v.text);
            return;
        case Value::Type::List:
            byte(uint8_t(v.type));
            size(v.items.size());
            for (const auto& item : v.items)
                value(item);
            return;
        case Value::Type::Map:
            byte(uint8_t(v.type));
            size(v.pairs.size());
            // Keys and values alternate in stored order, and repeated keys are written as they
            // are.
            for (const auto& [k, item] : v.pairs) {
                value(k);
                value(item);
            }
            return;
        default: { // the typed lists
            const size_t element = elementSize(v.type);
            byte(uint8_t(v.type));
            // A typed list keeps its raw bytes in text, while the count is in elements. Ten bytes
            // of an Int32List give a count of 2, and the incomplete last two bytes are left out.
            size(v.text.size() / element);
            align(element);
            out.append(v.text, 0, v.text.size() / element * element);
            return;
        }
        }
    }
};

// Each primitive checks what is left before it moves pos_, so a short message ends in an error and
// not in a read past the end.
class Reader {
  public:
    explicit Reader(const std::string& data) : data_(data) {}
    std::string error;

    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }
    size_t position() const { return pos_; }

    bool fail(const std::string& why) {
        // The first failure is kept, as it is the one nearest the cause. Returning false lets
        // callers fail in a single statement.
        if (error.empty()) error = why + " at byte " + std::to_string(pos_);
        return false;
    }
    bool byte(uint8_t& b) {
        if (remaining() < 1) return fail("truncated");
        b = uint8_t(data_[pos_++]);
        return true;
    }
    template <typename T> bool raw(T& v) {
        if (remaining() < sizeof(T)) return fail("truncated");
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return true;
    }
    bool size(size_t& n) {
        uint8_t b = 0;
        if (!byte(b)) return false;
        if (b < 254) {
            n = b;
        } else if (b == 254) {
            uint16_t v = 0;
            if (!raw(v)) return false;
            n = v;
        } else {
            uint32_t v = 0;
            if (!raw(v)) return false;
            n = v;
        }
        return true;
    }
    bool align(size_t to) {
        // The outer remainder turns a full step into none: at position 9 the padding for 8 is 7,
        // at position 16 it is 0 and not 8. The skipped bytes are not examined.
        const size_t pad = (to - pos_ % to) % to;
        if (remaining() < pad) return fail("truncated");
        pos_ += pad;
        return true;
    }
    bool fits(size_t count, size_t itemSize) {
        // Divides instead of multiplying, because count * itemSize could overflow. With 20 bytes
        // left and 8-byte items the limit is 2, so a count of 3 is refused.
        if (count > remaining() / itemSize)
            return fail("size " + std::to_string(count) + " exceeds the message");
        return true;
    }
    bool bytes(size_t n, std::string& out) {
        if (!fits(n, 1)) return false;
        out.assign(data_, pos_, n);
        pos_ += n;
        return true;
    }

    bool value(Value& v, int depth = 0) {
        // Lists and maps recurse, so this bounds the stack a deeply nested message can use. The
        // outermost value has depth 0.
        if (depth > maxDepth) return fail("nesting too deep");
        uint8_t type = 0;
        if (!byte(type)) return false;
        v = Value{};
        // The byte is not checked yet; a type that no case handles falls out of the switch to the
        // error at the end.
        v.type = Value::Type(type);
        switch (v.type) {
        case Value::Type::Null:
        case Value::Type::True:
        case Value::Type::False:
            return true;
        case Value::Type::Int32: {
            int32_t i = 0;
            if (!raw(i)) return false;
            v.integer = i;
            return true;
        }
        case Value::Type::Int64: {
            int64_t i = 0;
            if (!raw(i)) return false;
            v.integer = i;
            return true;
        }
        case Value::Type::Float64:
            return align(8) && raw(v.number);
        case Value::Type::String: {
            size_t n = 0;
            return size(n) && bytes(n, v.text);
        }
        case Value::Type::Uint8List:
        case Value::Type::Int32List:
        case Value::Type::Int64List:
        case Value::Type::Float64List:
        case Value::Type::Float32List: {
            const size_t element = elementSize(v.type);
            size_t n = 0;
            if (!size(n)) return false;
            // Follows the count even when the list is empty, as in Writer, or the two would
            // disagree on where the next value starts.
            if (element > 1 && !align(element)) return false;
            return fits(n, element) && bytes(n * element, v.text);
        }
        case Value::Type::List: {
            size_t n = 0;
            // An item takes at least its type byte, so a count above the bytes left is refused
            // before resize() allocates for it.
            if (!size(n) || !fits(n, 1)) return false;
            v.items.resize(n);
            for (auto& item : v.items)
                if (!value(item, depth + 1)) return false;
            return true;
        }
        case Value::Type::Map: {
            size_t n = 0;
            // A pair needs at least two bytes, one type byte for the key and one for the value.
            if (!size(n) || !fits(n, 2)) return false;
            v.pairs.resize(n);
            for (auto& [k, item] : v.pairs)
                if (!value(k, depth + 1) || !value(item, depth + 1)) return false;
            return true;
        }
        }
        // Steps back so that the error names the position of the type byte itself.
        pos_--;
        return fail("unknown type " + std::to_string(type));
    }

  private:
    // A reference, not a copy: the message has to outlive the Reader.
    const std::string& data_;
    size_t pos_ = 0;
};

} // namespace

std::string encodeValue(const Value& value) {
    Writer w;
    w.value(value);
    return w.out;
}

std::string encodeMethodCall(const MethodCall& call) {
    Writer w;
    // Name and arguments share one Writer because the name shifts the padding. "isPip" takes 7
    // bytes, so a Float64 argument has its type at byte 7 and its number at byte 8, with no
    // padding.
    w.string(call.method);
    w.value(call.arguments);
    return w.out;
}

std::string encodeEnvelope(const Envelope& envelope) {
    Writer w;
    switch (envelope.kind) {
    case Envelope::Kind::NotImplemented:
        // Nothing is written: the empty message itself is the answer.
        break;
    case Envelope::Kind::Success:
        w.byte(0);
        w.value(envelope.result);
        break;
    case Envelope::Kind::Error:
        w.byte(1);
        w.string(envelope.errorCode);
        w.string(envelope.errorMessage);
        // The details slot is always null here, but it must be present, since decodeEnvelope()
        // reads three values.
        w.byte(uint8_t(Value::Type::Null));
        break;
    }
    return w.out;
}

bool decodeMethodCall(const std::string& message, MethodCall& call, std::string& error) {
    Reader r(message);
    Value method, arguments;
    if (!r.value(method) || !r.value(arguments)) {
        error = r.error;
        return false;
    }
    if (method.type != Value::Type::String) {
        error = "Invalid method call: the method name is not a string";
        return false;
    }
    // Bytes left after the two values mean that sender and reader disagree on the layout, so the
    // call is rejected.
    if (!r.atEnd()) {
        error = "Message corrupted: " + std::to_string(r.remaining()) + " unread bytes at byte " +
                std::to_string(r.position());
        return false;
    }
    // Assigned only after every check has passed, so a failed decode leaves the caller's call
    // untouched.
    call.method = std::move(method.text);
    call.arguments = std::move(arguments);
    return true;
}

bool decodeEnvelope(const std::string& message, Envelope& envelope, std::string& error) {
    // Reset first, so nothing of an earlier reply remains. After a false return the envelope may
    // be partly filled and should not be used.
    envelope = Envelope{};
    if (message.empty()) return true;
    Reader r(message);
    uint8_t kind = 0;
    r.byte(kind);
    if (kind == 0) {
        if (!r.value(envelope.result)) {
            error = r.error;
            return false;
        }
        envelope.kind = Envelope::Kind::Success;
    } else if (kind == 1) {
        Value code, text, details;
        if (!r.value(code) || !r.value(text) || !r.value(details)) {
            error = r.error;
            return false;
        }
        if (code.type != Value::Type::String) {
            error = "Invalid envelope: the error code is not a string";
            return false;
        }
        envelope.kind = Envelope::Kind::Error;
        envelope.errorCode = code.text;
        // The message's type is not checked: a null one simply gives an empty text. The details
        // are read to get past them and then dropped.
        envelope.errorMessage = text.text;
        if (!r.atEnd()) { // an optional stack trace
            Value trace;
            // Decoded only to move past it, so that the check below can still detect stray bytes.
            if (!r.value(trace)) {
                error = r.error;
                return false;
            }
        }
    } else {
        error = "Invalid envelope: unknown kind " + std::to_string(kind);
        return false;
    }
    if (!r.atEnd()) {
        error = "Message corrupted: trailing bytes";
        return false;
    }
    return true;
}

} // namespace voxilo::plain
