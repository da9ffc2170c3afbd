/*
 * Turns Value trees into wire bytes and back. Writer appends to one growing string and Reader
 * moves a position through a view; both recurse through lists and maps. Both count alignment from
 * the start of the message, so method calls and envelopes are written and read by a single Writer
 * or Reader from their first byte on. The functions at the end create one per call, hand its error
 * text on when it fails, and when decoding also refuse bytes left over.
 */
#include "plain_codec.h"

#include <bit>
#include <cstring>
#include <limits>

namespace lingora::plain {

Value Value::boolean(bool b) {
    Value out;
    out.type = b ? Type::True : Type::False;
    return out;
}

// The type follows the range: 2147483647 becomes Int32 and 2147483648 becomes Int64. The number
// itself is kept in integer either way.
Value Value::int64(int64_t v) {
    Value out;
    out.type = (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
                   ? Type::Int32
                   : Type::Int64;
    out.integer = v;
    return out;
}

Value Value::float64(double v) {
    Value out;
    out.type = Type::Float64;
    out.number = v;
    return out;
}

Value Value::string(std::string s) {
    Value out;
    out.type = Type::String;
    out.text = std::move(s);
    return out;
}

// The bytes are taken as they come; whether they make whole elements is checked when the value is
// encoded.
Value Value::typedList(Type type, std::string bytes) {
    Value out;
    out.type = type;
    out.text = std::move(bytes);
    return out;
}

Value Value::list(std::vector<Value> items) {
    Value out;
    out.type = Type::List;
    out.items = std::move(items);
    return out;
}

Value Value::map(std::vector<Entry> entries) {
    Value out;
    out.type = Type::Map;
    out.pairs = std::move(entries);
    return out;
}

// The scan runs to the end instead of stopping at the first match, which is what lets the last of
// repeated keys win. The result points into pairs, so it is valid only while that vector stays
// unchanged.
const Value* Value::find(std::string_view key) const {
    if (type != Type::Map) return nullptr;
    const Value* found = nullptr;
    for (const auto& [k, v] : pairs)
        if (k.type == Type::String && k.text == key) found = &v;
    return found;
}

// Writer and Reader also use the 0 as the test for "not a typed list", so a new typed list has to
// be added here to be encoded or decoded.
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
        return 0;
    }
}

namespace {

// Scalars travel little-endian whatever this machine's byte order.
template <typename T> T littleEndian(T v) {
    // Reversing the bytes is its own inverse, so the same function serves writing and reading.
    if constexpr (std::endian::native == std::endian::big) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i)
            std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
        std::memcpy(&v, bytes, sizeof(T));
    }
    return v;
}

// After value() returns false, out holds a partial message; the callers drop it and return error
// instead.
class Writer {
  public:
    std::string out;
    std::string error;

    void byte(uint8_t b) { out.push_back(char(b)); }
    template <typename T> void raw(T v) {
        const T le = littleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    // 254 and 255 are markers, so a size of 254 already needs the longer form: 253 is the byte
    // 253, 254 is 254 followed by 254 0, and 65536 is 255 followed by 0 0 1 0.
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
    void align(size_t to) {
        while (out.size() % to != 0)
            byte(0);
    }
    // Method names and error codes go through here too, so they carry a type byte and
    // Reader::value can read them back like other values.
    void string(std::string_view s) {
        byte(uint8_t(Value::Type::String));
        size(s.size());
        out.append(s);
    }

    bool value(const Value& v) {
        switch (v.type) {
        case Value::Type::Null:
        case Value::Type::True:
        case Value::Type::False:
            byte(uint8_t(v.type));
            return true;
        case Value::Type::Int32:
            // The fields of Value are public, so a caller can set Int32 beside a wider number; the
            // cast below would silently cut it.
            if (v.integer < std::numeric_limits<int32_t>::min() ||
                v.integer > std::numeric_limits<int32_t>::max()) {
                error = "Unsupported value: " + std::to_string(v.integer) + " does not fit int32";
                return false;
            }
            byte(uint8_t(v.type));
            raw(int32_t(v.integer));
            return true;
        case Value::Type::Int64:
            byte(uint8_t(v.type));
            raw(int64_t(v.integer));
            return true;
        case Value::Type::Float64: {
            byte(uint8_t(v.type));
            // Padding comes after the type byte. For a double alone in a message the type is at 0,
            // seven zeros follow and the bits start at 8; in a success envelope the type is at 1
            // and six zeros follow.
            align(8);
            uint64_t bits;
            std::memcpy(&bits, &v.number, sizeof bits);
            raw(bits);
            return true;
        }
        case Value::Type::String:
            string(v.text);
            return true;
        case Value::Type::List:
            byte(uint8_t(v.type));
            size(v.items.size());
            for (const auto& item : v.items)
                if (!value(item)) return false;
            return true;
        case Value::Type::Map:
            byte(uint8_t(v.type));
            size(v.pairs.size());
            for (const auto& [k, item] : v.pairs)
                if (!value(k) || !value(item)) return false;
            return true;
        default: // the typed lists, and types the wire does not have
            break;
        }
        if (const size_t element = elementSize(v.type)) {
            // For example, an Int32List of 10 bytes leaves a remainder of 2 and is refused.
            if (v.text.size() % element != 0) {
                error = "Unsupported value: a typed list of " + std::to_string(v.text.size()) +
                        " bytes is not a whole number of " + std::to_string(element) + "-byte elements";
                return false;
            }
            byte(uint8_t(v.type));
            // The count is in elements and stands before the padding. An Int32List of 8 bytes
            // becomes 9, 2, two zeros, then the 8 bytes from offset 4.
            size(v.text.size() / element);
            align(element);
            // The elements are little-endian already, so they are copied without a swap.
            out.append(v.text);
            return true;
        }
        error = "Unsupported value of type " + std::to_string(int(v.type));
        return false;
    }
};

// Holds a view, not a copy: the message must outlive the Reader. Each step checks the remaining
// length before moving, so pos_ never passes the end and remaining() cannot wrap around.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::string error;

    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }
    size_t position() const { return pos_; }

    // Keeps the first error, which is nearest the cause, and returns false so that a caller can
    // return the call directly.
    bool fail(const std::string& what) {
        if (error.empty()) error = "Message corrupted: " + what + " at byte " + std::to_string(pos_);
        return false;
    }
    bool byte(uint8_t& b) {
        if (remaining() < 1) return fail("truncated");
        b = uint8_t(data_[pos_++]);
        return true;
    }
    template <typename T> bool raw(T& v) {
        if (remaining() < sizeof(T)) return fail("truncated");
        // Copied rather than read through a pointer, since the position may not be aligned for T
        // in memory.
        std::memcpy(&v, data_.data() + pos_, sizeof(T));
        v = littleEndian(v);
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
        // At position 5 with to = 8 this gives 3; at position 8 the outer remainder turns 8 into
        // 0. The padding bytes are skipped without looking at them.
        const size_t pad = (to - pos_ % to) % to;
        if (remaining() < pad) return fail("truncated");
        pos_ += pad;
        return true;
    }
    // A count of items each at least itemSize bytes long must fit into what is left.
    bool fits(size_t count, size_t itemSize) {
        // Dividing avoids the overflow that count * itemSize could have. With 10 bytes left and
        // 4-byte items, 2 fit and 3 are refused.
        if (count > remaining() / itemSize)
            return fail("size " + std::to_string(count) + " exceeds the message");
        return true;
    }
    bool bytes(size_t n, std::string& out) {
        // Needed before substr, which would quietly return a shorter piece when fewer than n bytes
        // are left.
        if (!fits(n, 1)) return false;
        out.assign(data_.substr(pos_, n));
        pos_ += n;
        return true;
    }

    // Reads one value of any type, with its children one level deeper. On failure v may be partly
    // filled, so callers must not use it.
    bool value(Value& v, int depth = 0) {
        // Bounds the recursion: a nested list costs only two bytes per level, so a small message
        // could otherwise exhaust the stack.
        if (depth > maxDepth) return fail("nesting too deep");
        const size_t at = pos_;
        uint8_t type = 0;
        if (!byte(type)) return false;
        v = Value{};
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
        case Value::Type::Int64:
            return raw(v.integer);
        case Value::Type::Float64: {
            uint64_t bits = 0;
            if (!align(8) || !raw(bits)) return false;
            std::memcpy(&v.number, &bits, sizeof bits);
            return true;
        }
        case Value::Type::String: {
            size_t n = 0;
            return size(n) && bytes(n, v.text);
        }
        case Value::Type::List: {
            size_t n = 0;
            // An item takes at least its type byte, so a count above the bytes left cannot be
            // true. Checking before resize keeps a few bytes from demanding billions of items.
            if (!size(n) || !fits(n, 1)) return false;
            v.items.resize(n);
            for (auto& item : v.items)
                if (!value(item, depth + 1)) return false;
            return true;
        }
        case Value::Type::Map: {
            size_t n = 0;
            // An entry is a key and a value of at least one byte each, hence 2.
            if (!size(n) || !fits(n, 2)) return false;
            v.pairs.resize(n);
            // Keys may be of any type, and repeated keys are all kept in order.
            for (auto& [k, item] : v.pairs)
                if (!value(k, depth + 1) || !value(item, depth + 1)) return false;
            return true;
        }
        default: // the typed lists, and types the wire does not have
            break;
        }
        if (const size_t element = elementSize(v.type)) {
            size_t n = 0;
            // The order matters: fits must see what is left after the padding, and it must pass
            // before n * element is computed. An empty list has its padding too: a Float64List at
            // offset 0 is 11, 0 and six zeros.
            return size(n) && align(element) && fits(n, element) && bytes(n * element, v.text);
        }
        // Steps back so that the error names the position of the type byte itself.
        pos_ = at;
        return fail("unknown type " + std::to_string(type));
    }

  private:
    std::string_view data_;
    size_t pos_ = 0;
};

template <typename T> Decoded<T> failed(std::string text) {
    Decoded<T> d;
    d.error = std::move(text);
    return d;
}

template <typename T> Decoded<T> done(T value) {
    Decoded<T> d;
    d.value = std::move(value);
    return d;
}

std::string trailing(const Reader& r) {
    return "Message corrupted: " + std::to_string(r.remaining()) + " unread bytes at byte " +
           std::to_string(r.position());
}

} // namespace

Decoded<std::string> encodeValue(const Value& value) {
    Writer w;
    if (!w.value(value)) return failed<std::string>(w.error);
    return done(std::move(w.out));
}

Decoded<Value> decodeValue(std::string_view message) {
    // Accepted on reading only: encodeValue writes null as a single 0 byte.
    if (message.empty()) return done(Value());
    Reader r(message);
    Value v;
    if (!r.value(v)) return failed<Value>(r.error);
    if (!r.atEnd()) return failed<Value>(trailing(r));
    return done(std::move(v));
}

// Name and argument share one Writer, so padding counts the name as well. After the name "ab" (4
// bytes) a double has its type at 4, three zeros, and its bits at 8.
Decoded<std::string> encodeMethodCall(const MethodCall& call) {
    Writer w;
    w.string(call.method);
    if (!w.value(call.arguments)) return failed<std::string>(w.error);
    return done(std::move(w.out));
}

Decoded<MethodCall> decodeMethodCall(std::string_view message) {
    Reader r(message);
    Value method, arguments;
    if (!r.value(method)) return failed<MethodCall>(r.error);
    if (!method.isString()) return failed<MethodCall>("Invalid method call: the method name is not a string");
    // The argument is required even when it is null; a message that ends after the name fails as
    // truncated.
    if (!r.value(arguments)) return failed<MethodCall>(r.error);
    if (!r.atEnd()) return failed<MethodCall>(trailing(r));
    return done(MethodCall{std::move(method.text), std::move(arguments)});
}

Decoded<std::string> encodeEnvelope(const Envelope& envelope) {
    Writer w;
    switch (envelope.kind) {
    case Envelope::Kind::NotImplemented:
        // Nothing is written, so the result is the empty message that decodeEnvelope recognises.
        break;
    case Envelope::Kind::Success:
        w.byte(0);
        if (!w.value(envelope.result)) return failed<std::string>(w.error);
        break;
    case Envelope::Kind::Error:
        w.byte(1);
        w.string(envelope.errorCode);
        // An absent message and an empty one stay distinct: absent is the byte 0, empty is 7
        // followed by 0.
        if (envelope.errorMessage)
            w.string(*envelope.errorMessage);
        else
            w.byte(uint8_t(Value::Type::Null));
        if (!w.value(envelope.errorDetails)) return failed<std::string>(w.error);
        break;
    }
    return done(std::move(w.out));
}

Decoded<Envelope> decodeEnvelope(std::string_view message) {
    // Checked before the Reader starts, so reading the kind byte below cannot fail and its result
    // needs no check.
    if (message.empty()) return done(Envelope::notImplemented());
    Reader r(message);
    uint8_t kind = 0;
    r.byte(kind);
    if (kind == 0) {
        Value result;
        if (!r.value(result)) return failed<Envelope>(r.error);
        if (!r.atEnd()) return failed<Envelope>(trailing(r));
        return done(Envelope::success(std::move(result)));
    }
    if (kind != 1) return failed<Envelope>("Invalid envelope: unknown kind " + std::to_string(kind));
    Value code, text, details;
    if (!r.value(code) || !r.value(text) || !r.value(details)) return failed<Envelope>(r.error);
    const bool textOk = text.isString() || text.type == Value::Type::Null;
    if (!code.isString() || !textOk)
        return failed<Envelope>("Invalid envelope: the error code or message is not a string");
    // Some writers add a stack trace (a string or null) after the details.
    if (!r.atEnd()) {
        // The trace is read only to check its form and to reach the end of the message; Envelope
        // has no field for it.
        Value trace;
        if (!r.value(trace)) return failed<Envelope>(r.error);
        if (!trace.isString() && trace.type != Value::Type::Null)
            return failed<Envelope>("Invalid envelope: the stack trace is not a string");
        if (!r.atEnd()) return failed<Envelope>(trailing(r));
    }
    // Stays absent for a null message, so decoding gives back what encodeEnvelope was given.
    std::optional<std::string> messageText;
    if (text.isString()) messageText = std::move(text.text);
    return done(Envelope::error(std::move(code.text), std::move(messageText), std::move(details)));
}

} // namespace lingora::plain
