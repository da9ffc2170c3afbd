/*
 * Converts between QVariant and the value tree of plain_codec, which does the byte encoding
 * itself. On the way out ToPlain builds the tree and a plain::encode function serialises it; on
 * the way in the bytes are decoded first and toQt rebuilds the QVariant. Failures of either stage
 * come back as the error text of a Decoded. A round trip does not keep every type: a QStringList
 * returns as a QVariantList and a float as a double.
 */
#include "method_codec.h"

#include "plain_codec.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace lingora {

namespace {

using Type = plain::Value::Type;

// The size is passed along, so text with an embedded NUL is not cut short; utf8() does the same in
// the other direction.
QString qtText(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// QVariant to the codec's plain values; fails only for a type the wire cannot carry.
class ToPlain {
  public:
    // Set where the unsupported value is met; the enclosing lists and maps only pass the failure
    // up, so the text names the innermost culprit.
    QString error;

    // Packs the elements without gaps as little-endian bytes, so three doubles take 24 bytes and
    // the qint32 value 1 becomes 01 00 00 00. Going through an unsigned integer of the same width
    // lets floating-point elements be byte-swapped by their bit pattern.
    template <typename T> plain::Value typedList(Type type, const QList<T>& list) {
        std::string bytes(size_t(list.size()) * sizeof(T), '\0');
        for (qsizetype i = 0; i < list.size(); ++i) {
            using Bits = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
            // Bits is 64 bits wide for every size other than 4, so a 1- or 2-byte element type has
            // to be rejected at compile time.
            static_assert(sizeof(T) == sizeof(Bits));
            Bits bits;
            std::memcpy(&bits, &list[i], sizeof bits);
            bits = qToLittleEndian(bits);
            std::memcpy(bytes.data() + size_t(i) * sizeof(T), &bits, sizeof bits);
        }
        return plain::Value::typedList(type, std::move(bytes));
    }

    // A QVariantMap or QVariantHash: string keys, values of any kind.
    template <typename M> bool stringKeyedMap(const M& map, plain::Value& out) {
        // Entries follow the container's iteration order: sorted by key for a QVariantMap, in no
        // fixed order for a QVariantHash.
        std::vector<plain::Value::Entry> entries;
        entries.reserve(size_t(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plain::Value::Entry entry{plain::Value::string(utf8(it.key())), {}};
            if (!value(it.value(), entry.value)) return false;
            entries.push_back(std::move(entry));
        }
        out = plain::Value::map(std::move(entries));
        return true;
    }

    // Converts one value, calling itself for the contents of lists and maps. It assigns out only
    // on success; on failure it returns false with error set, and one unsupported element fails
    // the whole tree.
    bool value(const QVariant& v, plain::Value& out) {
        const int id = v.typeId();
        switch (id) {
        // An invalid QVariant travels as null, and toQt turns null back into an invalid QVariant.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            out = plain::Value::null();
            return true;
        case QMetaType::Bool:
            out = plain::Value::boolean(v.toBool());
            return true;
        // Every type in this group fits into a signed 64-bit integer, an unsigned int included, so
        // no range check is needed.
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            out = plain::Value::int64(v.toLongLong());
            return true;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            // 9223372036854775807 still passes and 9223372036854775808 is refused; without the
            // check the cast below would turn it into a negative number.
            if (u > qulonglong(std::numeric_limits<qint64>::max())) {
                error = QStringLiteral("Unsupported value: unsigned integer %1 exceeds 64-bit signed range")
                            .arg(u);
                return false;
            }
            out = plain::Value::int64(qint64(u));
            return true;
        }
        case QMetaType::Float:
        case QMetaType::Double:
            out = plain::Value::float64(v.toDouble());
            return true;
        case QMetaType::QString:
            out = plain::Value::string(utf8(v.toString()));
            return true;
        // Raw bytes go out as a byte list, not as a string, so they need not be valid UTF-8.
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            out = plain::Value::typedList(Type::Uint8List,
                                          std::string(bytes.constData(), size_t(bytes.size())));
            return true;
        }
        case QMetaType::QStringList: {
            std::vector<plain::Value> items;
            for (const QString& s : v.toStringList())
                items.push_back(plain::Value::string(utf8(s)));
            out = plain::Value::list(std::move(items));
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            // Sized in advance so that each nested call writes straight into its own place and the
            // order is kept.
            std::vector<plain::Value> items(size_t(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i)
                if (!value(list[i], items[size_t(i)])) return false;
            out = plain::Value::list(std::move(items));
            return true;
        }
        case QMetaType::QVariantMap:
            return stringKeyedMap(v.toMap(), out);
        case QMetaType::QVariantHash:
            return stringKeyedMap(v.toHash(), out);
        default:
            break;
        }
        // The ids of these list types are assigned at run time, so they cannot be case labels
        // above. The match is exact: a QList<quint32> is not taken for a QList<qint32> and ends at
        // the error below.
        if (id == qMetaTypeId<QList<qint32>>()) {
            out = typedList(Type::Int32List, v.value<QList<qint32>>());
            return true;
        }
        if (id == qMetaTypeId<QList<qint64>>()) {
            out = typedList(Type::Int64List, v.value<QList<qint64>>());
            return true;
        }
        if (id == qMetaTypeId<QList<double>>()) {
            out = typedList(Type::Float64List, v.value<QList<double>>());
            return true;
        }
        if (id == qMetaTypeId<QList<float>>()) {
            out = typedList(Type::Float32List, v.value<QList<float>>());
            return true;
        }
        // The way to send a map whose keys are not strings; keys are converted like values, so
        // either side of a pair can make it fail.
        if (id == qMetaTypeId<MethodCodec::PairMap>()) {
            const auto pairs = v.value<MethodCodec::PairMap>();
            std::vector<plain::Value::Entry> entries(size_t(pairs.size()));
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                auto& entry = entries[size_t(i)];
                if (!value(pairs[i].first, entry.key) || !value(pairs[i].second, entry.value)) return false;
            }
            out = plain::Value::map(std::move(entries));
            return true;
        }
        error = QStringLiteral("Unsupported value of type %1").arg(QString::fromLatin1(v.typeName()));
        return false;
    }
};

// Reverses typedList. Only whole elements are taken: 10 bytes read as qint32 give the elements at
// offsets 0 and 4, and the last two bytes are dropped.
template <typename T> QVariant qtList(const std::string& bytes) {
    using Bits = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
    QList<T> list;
    list.reserve(qsizetype(bytes.size() / sizeof(T)));
    for (size_t at = 0; at + sizeof(T) <= bytes.size(); at += sizeof(T)) {
        Bits bits;
        std::memcpy(&bits, bytes.data() + at, sizeof bits);
        bits = qFromLittleEndian(bits);
        T v;
        std::memcpy(&v, &bits, sizeof v);
        list.append(v);
    }
    return QVariant::fromValue(list);
}

// The codec's plain values as QVariant: a map whose keys are all strings becomes a QVariantMap (the
// last of repeated keys wins), any other map a MethodCodec::PairMap.
QVariant toQt(const plain::Value& v) {
    switch (v.type) {
    case Type::Null:
        return QVariant();
    case Type::True:
    case Type::False:
        return QVariant(v.type == Type::True);
    // The width on the wire decides the QVariant's type, int here and qint64 below, so a receiver
    // that tests for exactly one of them misses the other.
    case Type::Int32:
        return QVariant(int(v.integer));
    case Type::Int64:
        return QVariant(qint64(v.integer));
    case Type::Float64:
        return QVariant(v.number);
    case Type::String:
        return QVariant(qtText(v.text));
    case Type::Uint8List:
        return QVariant(QByteArray(v.text.data(), qsizetype(v.text.size())));
    case Type::Int32List:
        return qtList<qint32>(v.text);
    case Type::Int64List:
        return qtList<qint64>(v.text);
    case Type::Float64List:
        return qtList<double>(v.text);
    case Type::Float32List:
        return qtList<float>(v.text);
    case Type::List: {
        QVariantList list;
        list.reserve(qsizetype(v.items.size()));
        for (const auto& item : v.items)
            list.append(toQt(item));
        return QVariant(list);
    }
    case Type::Map: {
        // Stays true for an empty map, which therefore becomes an empty QVariantMap, not a
        // PairMap; a single key of another type switches the whole map to pairs.
        bool stringKeys = true;
        for (const auto& entry : v.pairs)
            stringKeys = stringKeys && entry.key.isString();
        if (stringKeys) {
            QVariantMap map;
            for (const auto& [key, item] : v.pairs)
                map.insert(qtText(key.text), toQt(item));
            return QVariant(map);
        }
        // Keeps the wire order and any repeated keys, which a QVariantMap would lose.
        MethodCodec::PairMap pairs;
        pairs.reserve(qsizetype(v.pairs.size()));
        for (const auto& [key, item] : v.pairs)
            pairs.append({toQt(key), toQt(item)});
        return QVariant::fromValue(pairs);
    }
    }
    return QVariant(); // the decoder yields no other type
}

// Refers to the message's bytes without copying them; each caller passes its own argument, which
// outlives the decode call.
std::string_view view(const QByteArray& message) {
    return std::string_view(message.constData(), size_t(message.size()));
}

// Fills only the error, as done() fills only the value, so a result carries one or the other.
template <typename T> MethodCodec::Decoded<T> failed(QString text) {
    MethodCodec::Decoded<T> d;
    d.error = std::move(text);
    return d;
}

template <typename T> MethodCodec::Decoded<T> done(T value) {
    MethodCodec::Decoded<T> d;
    d.value = std::move(value);
    return d;
}

// The plain encoder can fail on its own even after the conversion succeeded; its error text is
// carried over here.
MethodCodec::Decoded<QByteArray> bytesOf(const plain::Decoded<std::string>& encoded) {
    if (!encoded) return failed<QByteArray>(qtText(encoded.error));
    return done(QByteArray(encoded.value->data(), qsizetype(encoded.value->size())));
}

} // namespace

MethodCodec::Decoded<QByteArray> MethodCodec::encodeMessage(const QVariant& value) {
    ToPlain convert;
    plain::Value v;
    if (!convert.value(value, v)) return failed<QByteArray>(convert.error);
    return bytesOf(plain::encodeValue(v));
}

MethodCodec::Decoded<QVariant> MethodCodec::decodeMessage(const QByteArray& message) {
    const auto decoded = plain::decodeValue(view(message));
    if (!decoded) return failed<QVariant>(qtText(decoded.error));
    return done(toQt(*decoded.value));
}

MethodCodec::Decoded<QByteArray> MethodCodec::encodeMethodCall(const MethodCall& call) {
    ToPlain convert;
    // The arguments start out empty and are filled by the conversion; a call made without
    // arguments sends null.
    plain::MethodCall c{utf8(call.method), {}};
    if (!convert.value(call.arguments, c.arguments)) return failed<QByteArray>(convert.error);
    return bytesOf(plain::encodeMethodCall(c));
}

MethodCodec::Decoded<MethodCodec::MethodCall> MethodCodec::decodeMethodCall(const QByteArray& message) {
    const auto decoded = plain::decodeMethodCall(view(message));
    if (!decoded) return failed<MethodCall>(qtText(decoded.error));
    return done(MethodCall{qtText(decoded.value->method), toQt(decoded.value->arguments)});
}

MethodCodec::Decoded<QByteArray> MethodCodec::encodeEnvelope(const Envelope& envelope) {
    ToPlain convert;
    plain::Envelope e;
    switch (envelope.kind) {
    // Leaves e as constructed, so this case depends on plain::Envelope starting out as "not
    // implemented".
    case Envelope::Kind::NotImplemented:
        break;
    case Envelope::Kind::Success:
        e.kind = plain::Envelope::Kind::Success;
        if (!convert.value(envelope.result, e.result)) return failed<QByteArray>(convert.error);
        break;
    case Envelope::Kind::Error:
        e.kind = plain::Envelope::Kind::Error;
        e.errorCode = utf8(envelope.errorCode);
        // Only a null message is left out; an empty one is still sent as an empty string.
        if (!envelope.errorMessage.isNull()) e.errorMessage = utf8(envelope.errorMessage);
        // The details may be any supported value; an unset QVariant goes out as null.
        if (!convert.value(envelope.errorDetails, e.errorDetails)) return failed<QByteArray>(convert.error);
        break;
    }
    return bytesOf(plain::encodeEnvelope(e));
}

MethodCodec::Decoded<MethodCodec::Envelope> MethodCodec::decodeEnvelope(const QByteArray& message) {
    const auto decoded = plain::decodeEnvelope(view(message));
    if (!decoded) return failed<Envelope>(qtText(decoded.error));
    const plain::Envelope& e = *decoded.value;
    switch (e.kind) {
    case plain::Envelope::Kind::Success:
        return done(Envelope::success(toQt(e.result)));
    case plain::Envelope::Kind::Error:
        // A message that was left out comes back as a null QString, matching the null test in
        // encodeEnvelope.
        return done(Envelope::error(qtText(e.errorCode), e.errorMessage ? qtText(*e.errorMessage) : QString(),
                                    toQt(e.errorDetails)));
    case plain::Envelope::Kind::NotImplemented:
        break;
    }
    return done(Envelope::notImplemented());
}

} // namespace lingora
