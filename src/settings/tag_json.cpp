/*
 * Converts protobuf messages to and from JSON objects whose member names are field numbers, using
 * reflection so that no message type needs its own code. Encoding goes from writeMessage() to
 * writeValue() for each value and back again for nested messages; decoding mirrors this with
 * readMessage() and readValue(). The two directions must agree on the special forms: 64-bit
 * integers and non-finite numbers as strings, bytes as Base64, enums as numbers. Input that does
 * not fit its field throws AppError, while unknown field numbers are skipped.
 */
#include "tag_json.h"

#include "app_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lingora::tagjson {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// Writes s as a quoted JSON string. The loop variable is unsigned because, with a signed char, the
// bytes of multi-byte UTF-8 would be negative, pass the test for control characters and be escaped
// wrongly.
void writeString(QByteArray& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c); // UTF-8 passes through as itself
            }
        }
    }
    out += '"';
}

// JSON has no literal for NaN or the infinities, so they are written as the quoted names that
// doubleOf() recognises.
void writeDouble(QByteArray& out, double v) {
    if (!std::isfinite(v)) {
        writeString(out, std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity"));
        return;
    }
    // Seventeen significant digits are enough for any double to read back exactly; 0.1 comes out
    // as 0.10000000000000001.
    out += QByteArray::number(v, 'g', 17);
}

// Declared ahead because writeValue() and writeMessage() call each other for nested messages.
void writeMessage(QByteArray& out, const Message& m);

// Writes one value: element index of a repeated field, or the field itself, in which case index is
// unused. Reflection has separate accessors for the two kinds and treats using the wrong one as a
// fatal error, hence the choice on rep in each case.
void writeValue(QByteArray& out, const Message& m, const FieldDescriptor* f, int index) {
    const Reflection* r = m.GetReflection();
    const bool rep = f->is_repeated();
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
        out += QByteArray::number(rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f));
        break;
    case FieldDescriptor::CPPTYPE_UINT32:
        out += QByteArray::number(rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f));
        break;
    case FieldDescriptor::CPPTYPE_INT64:
        // Quoted because many JSON readers hold numbers as doubles, which cannot represent every
        // integer above 2^53; 9007199254740993 would turn into 9007199254740992.
        writeString(out, std::to_string(rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f)));
        break;
    case FieldDescriptor::CPPTYPE_UINT64:
        writeString(out, std::to_string(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f)));
        break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
        writeDouble(out, rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f));
        break;
    case FieldDescriptor::CPPTYPE_FLOAT:
        // The float is widened first, so 0.1f is written as 0.10000000149011612, which narrows
        // back to the same float.
        writeDouble(out, rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f));
        break;
    case FieldDescriptor::CPPTYPE_BOOL:
        out += (rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f)) ? "true" : "false";
        break;
    case FieldDescriptor::CPPTYPE_ENUM:
        // The number is written and not the name, so renaming an enum value does not affect stored
        // text.
        out += QByteArray::number(rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f));
        break;
    case FieldDescriptor::CPPTYPE_STRING: {
        const std::string s = rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
        if (f->type() == FieldDescriptor::TYPE_BYTES) {
            // fromRawData() only borrows the bytes of s, which is fine here because toBase64()
            // produces its own array while s is still alive.
            const QByteArray b64 = QByteArray::fromRawData(s.data(), int(s.size())).toBase64();
            writeString(out, b64.toStdString());
        } else {
            writeString(out, s);
        }
        break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
        writeMessage(out, rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
        break;
    }
}

// Fields that are not set are left out, and so are empty lists; a message with nothing set becomes
// {}. A text in field 1 and two numbers in field 3 give {"1":"en","3":[5,6]}.
void writeMessage(QByteArray& out, const Message& m) {
    const Reflection* r = m.GetReflection();
    std::vector<const FieldDescriptor*> fields;
    r->ListFields(m, &fields); // set fields only
    // Ascending field numbers keep the member order independent of how the message declares its
    // fields.
    std::sort(fields.begin(), fields.end(),
              [](const FieldDescriptor* a, const FieldDescriptor* b) { return a->number() < b->number(); });
    out += '{';
    bool first = true;
    for (const FieldDescriptor* f : fields) {
        if (!first) out += ',';
        first = false;
        out += '"' + QByteArray::number(f->number()) + "\":";
        if (f->is_repeated()) {
            out += '[';
            const int n = r->FieldSize(m, f);
            for (int i = 0; i < n; ++i) {
                if (i) out += ',';
                writeValue(out, m, f, i);
            }
            out += ']';
        } else {
            writeValue(out, m, f, -1);
        }
    }
    out += '}';
}

// Builds the error from the field's number and name. Being noreturn, it lets integerOf() and
// doubleOf() end with a call to it instead of a return.
[[noreturn]] void badValue(const FieldDescriptor* f, const char* expected, const char* range = nullptr) {
    QString what = QString::fromLatin1(expected);
    if (range) what += QStringLiteral(" within %1").arg(QLatin1String(range));
    throw AppError(QStringLiteral("FormatException: field %1 (%2) expects %3")
                       .arg(f->number())
                       .arg(QString::fromStdString(f->name()), what));
}

// A number or a decimal string that is an integer and fits I; anything else is a format error, as
// a cast of an out-of-range value would be undefined or wrap to another number.
template <typename I> I integerOf(const QJsonValue& v, const FieldDescriptor* f) {
    using Limits = std::numeric_limits<I>;
    // Used only in the error text, so that it names the width and sign that the field accepts.
    const char* range =
        std::is_signed_v<I> ? (sizeof(I) == 4 ? "int32" : "int64") : (sizeof(I) == 4 ? "uint32" : "uint64");
    if (v.isDouble()) {
        // For qint32 digits is 31, so 2147483647 passes and 2147483648 is refused. A fraction such
        // as 1.5 fails the floor test, and a negative number fails the minimum of an unsigned
        // type.
        const double d = v.toDouble();
        // Both bounds are exact doubles: the minimum, and the power of two just above the maximum.
        if (d != std::floor(d) || d < double(Limits::min()) || d >= std::ldexp(1.0, Limits::digits))
            badValue(f, "an integer", range);
        // Below 2^63 read the integer itself: a 64-bit value may be more precise than its double.
        if (d < std::ldexp(1.0, 63)) return static_cast<I>(v.toInteger());
        // Only a quint64 target gets here, with d from 2^63 up to but not including 2^64, a range
        // that the signed toInteger() cannot hold.
        return static_cast<I>(d);
    }
    if (v.isString()) {
        // This is the form that writeValue() gives 64-bit integers. The text is parsed at 64 bits
        // and then checked against I, so "4294967296" is refused for a 32-bit field.
        const QString s = v.toString();
        bool ok = false;
        if constexpr (std::is_signed_v<I>) {
            const qlonglong x = s.toLongLong(&ok);
            if (ok && x >= Limits::min() && x <= Limits::max()) return static_cast<I>(x);
        } else {
            const qulonglong x = s.toULongLong(&ok);
            // The conversion tolerates surrounding spaces, so the text is trimmed before looking
            // for a minus sign. Even "-0" is refused.
            if (ok && !s.trimmed().startsWith(u'-') && x <= Limits::max()) return static_cast<I>(x);
        }
    }
    badValue(f, "an integer", range);
}

// Accepts a JSON number, one of the three names that writeDouble() emits, or any other text that
// parses as a number.
double doubleOf(const QJsonValue& v, const FieldDescriptor* f) {
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        const QString s = v.toString();
        if (s == QLatin1String("NaN")) return std::nan("");
        if (s == QLatin1String("Infinity")) return INFINITY;
        if (s == QLatin1String("-Infinity")) return -INFINITY;
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok) return d;
    }
    badValue(f, "a number");
}

// Declared ahead for the same mutual recursion as on the writing side.
void readMessage(const QJsonObject& obj, Message* m);

// Converts one JSON value and adds it to a repeated field or sets a singular one. Scalars are
// converted before the message is touched, so a bad one leaves its field unchanged.
void readValue(const QJsonValue& v, Message* m, const FieldDescriptor* f) {
    const Reflection* r = m->GetReflection();
    const bool rep = f->is_repeated();
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
        auto x = integerOf<qint32>(v, f);
        rep ? r->AddInt32(m, f, x) : r->SetInt32(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
        auto x = integerOf<quint32>(v, f);
        rep ? r->AddUInt32(m, f, x) : r->SetUInt32(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
        auto x = integerOf<qint64>(v, f);
        rep ? r->AddInt64(m, f, x) : r->SetInt64(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
        auto x = integerOf<quint64>(v, f);
        rep ? r->AddUInt64(m, f, x) : r->SetUInt64(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
        const double x = doubleOf(v, f);
        rep ? r->AddDouble(m, f, x) : r->SetDouble(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
        const float x = float(doubleOf(v, f));
        rep ? r->AddFloat(m, f, x) : r->SetFloat(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
        // No other spelling is accepted: 1 and "true" are both errors.
        if (!v.isBool()) badValue(f, "a boolean");
        rep ? r->AddBool(m, f, v.toBool()) : r->SetBool(m, f, v.toBool());
        break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
        // Read like any 32-bit integer, so an enum name is refused.
        const int x = integerOf<qint32>(v, f);
        rep ? r->AddEnumValue(m, f, x) : r->SetEnumValue(m, f, x);
        break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
        if (!v.isString()) badValue(f, "a string");
        std::string s;
        if (f->type() == FieldDescriptor::TYPE_BYTES) {
            // The abort option makes a stray character an error; by default Qt would skip it and
            // return different bytes.
            auto decoded = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) badValue(f, "Base64");
            s = decoded.decoded.toStdString();
        } else {
            s = v.toString().toStdString();
        }
        rep ? r->AddString(m, f, std::move(s)) : r->SetString(m, f, std::move(s));
        break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
        if (!v.isObject()) badValue(f, "an object");
        // The new submessage belongs to m. Obtaining it also marks the field as set, so an empty
        // object still decodes to a present, empty message.
        Message* sub = rep ? r->AddMessage(m, f) : r->MutableMessage(m, f);
        readMessage(v.toObject(), sub);
        break;
    }
    }
}

void readMessage(const QJsonObject& obj, Message* m) {
    const auto* desc = m->GetDescriptor();
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        bool ok = false;
        // Member names must be decimal numbers: "12" is looked up as field 12, while "name" fails
        // the whole decode.
        const int tag = it.key().toInt(&ok);
        if (!ok)
            throw AppError(QStringLiteral("FormatException: member \"%1\" is not a field tag").arg(it.key()));
        const FieldDescriptor* f = desc->FindFieldByNumber(tag);
        // An unknown number is dropped, and so will be missing if the message is encoded again. A
        // null leaves the field unset, but a null inside a list reaches readValue(), which refuses
        // it.
        if (!f || it.value().isNull()) continue;
        if (f->is_repeated()) {
            // A lone value is not taken as a list of one. Elements are appended in the order of
            // the array.
            if (!it.value().isArray()) badValue(f, "a list");
            for (const QJsonValue& e : it.value().toArray())
                readValue(e, m, f);
        } else {
            readValue(it.value(), m, f);
        }
    }
}

} // namespace

QByteArray encode(const Message& message) {
    QByteArray out;
    writeMessage(out, message);
    return out;
}

// Replaces the content of the message with what the text holds. Malformed text is rejected before
// Clear(), so the message then keeps its old content; a bad field value throws later and leaves it
// partly filled.
void decode(const QByteArray& text, Message* message) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        throw AppError(
            QStringLiteral("FormatException: %1 at offset %2").arg(err.errorString()).arg(err.offset));
    // A valid array at the top level is refused too, since only an object can carry field numbers.
    if (!doc.isObject()) throw AppError(QStringLiteral("FormatException: expected a JSON object"));
    message->Clear();
    readMessage(doc.object(), message);
}

} // namespace lingora::tagjson
