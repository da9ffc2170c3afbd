#include "method_codec.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace lingora {

namespace {

enum Type : quint8 {
    Null = 0,
    True = 1,
    False = 2,
    Int32 = 3,
    Int64 = 4,
    LargeInt = 5, // an old form (hexadecimal text) that no writer produces any more; rejected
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

class Writer {
  public:
    QByteArray out;
    QString error;

    void byte(quint8 b) { out.append(char(b)); }
    template <typename T> void raw(T v) {
        const T le = qToLittleEndian(v);
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
    void size(qsizetype n) {
        if (n < 254) {
            byte(quint8(n));
        } else if (n <= 0xffff) {
            byte(254);
            raw(quint16(n));
        } else {
            byte(255);
            raw(quint32(n));
        }
    }
    void align(int to) {
        while (out.size() % to != 0)
            byte(0);
    }
    template <typename T> void typedList(Type type, const QList<T>& list, int alignment) {
        byte(type);
        size(list.size());
        align(alignment);
        for (const T& v : list) {
            if constexpr (std::is_floating_point_v<T>) {
                static_assert(sizeof(T) == 4 || sizeof(T) == 8);
                using Bits = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
                Bits bits;
                std::memcpy(&bits, &v, sizeof bits);
                raw(bits);
            } else {
                raw(v);
            }
        }
    }
    void integer(qint64 v) {
        if (v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()) {
            byte(Int32);
            raw(qint32(v));
        } else {
            byte(Int64);
            raw(v);
        }
    }
    void real(double v) {
        byte(Float64);
        align(8);
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        raw(bits);
    }
    void string(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        byte(String);
        size(utf8.size());
        out.append(utf8);
    }

    // A QVariantMap or QVariantHash: string keys, values of any kind.
    template <typename M> bool stringKeyedMap(const M& map) {
        byte(Map);
        size(map.size());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            string(it.key());
            if (!value(it.value())) return false;
        }
        return true;
    }

    bool value(const QVariant& v) {
        const int id = v.typeId();
        switch (id) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr:
            byte(Null);
            return true;
        case QMetaType::Bool:
            byte(v.toBool() ? True : False);
            return true;
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            integer(v.toLongLong());
            return true;
        case QMetaType::ULong:
        case QMetaType::ULongLong: {
            const qulonglong u = v.toULongLong();
            if (u > qulonglong(std::numeric_limits<qint64>::max())) {
                error = QStringLiteral("Unsupported value: unsigned integer %1 exceeds 64-bit signed range")
                            .arg(u);
                return false;
            }
            integer(qint64(u));
            return true;
        }
        case QMetaType::Float:
        case QMetaType::Double:
            real(v.toDouble());
            return true;
        case QMetaType::QString:
            string(v.toString());
            return true;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            byte(Uint8List);
            size(bytes.size());
            out.append(bytes);
            return true;
        }
        case QMetaType::QStringList: {
            const QStringList list = v.toStringList();
            byte(List);
            size(list.size());
            for (const QString& s : list)
                string(s);
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            byte(List);
            size(list.size());
            for (const QVariant& item : list)
                if (!value(item)) return false;
            return true;
        }
        case QMetaType::QVariantMap:
            return stringKeyedMap(v.toMap());
        case QMetaType::QVariantHash:
            return stringKeyedMap(v.toHash());
        default:
            break;
        }
        if (id == qMetaTypeId<QList<qint32>>()) {
            typedList(Int32List, v.value<QList<qint32>>(), 4);
            return true;
        }
        if (id == qMetaTypeId<QList<qint64>>()) {
            typedList(Int64List, v.value<QList<qint64>>(), 8);
            return true;
        }
        if (id == qMetaTypeId<QList<double>>()) {
            typedList(Float64List, v.value<QList<double>>(), 8);
            return true;
        }
        if (id == qMetaTypeId<QList<float>>()) {
            typedList(Float32List, v.value<QList<float>>(), 4);
            return true;
        }
        if (id == qMetaTypeId<MethodCodec::PairMap>()) {
            const auto pairs = v.value<MethodCodec::PairMap>();
            byte(Map);
            size(pairs.size());
            for (const auto& [key, item] : pairs)
                if (!value(key) || !value(item)) return false;
            return true;
        }
        error = QStringLiteral("Unsupported value of type %1").arg(QString::fromLatin1(v.typeName()));
        return false;
    }
};

class Reader {
  public:
    explicit Reader(const QByteArray& in) : data_(in.constData()), size_(in.size()) {}

    QString error;

    bool atEnd() const { return pos_ == size_; }
    qsizetype remaining() const { return size_ - pos_; }
    qsizetype position() const { return pos_; }

    bool fail(const QString& what) {
        if (error.isEmpty()) error = QStringLiteral("Message corrupted: %1 at byte %2").arg(what).arg(pos_);
        return false;
    }
    bool byte(quint8& b) {
        if (remaining() < 1) return fail(QStringLiteral("truncated"));
        b = quint8(data_[pos_++]);
        return true;
    }
    template <typename T> bool raw(T& v) {
        if (remaining() < qsizetype(sizeof(T))) return fail(QStringLiteral("truncated"));
        std::memcpy(&v, data_ + pos_, sizeof(T));
        v = qFromLittleEndian(v);
        pos_ += sizeof(T);
        return true;
    }
    bool size(qsizetype& n) {
        quint8 b;
        if (!byte(b)) return false;
        if (b < 254) {
            n = b;
        } else if (b == 254) {
            quint16 v;
            if (!raw(v)) return false;
            n = v;
        } else {
            quint32 v;
            if (!raw(v)) return false;
            n = qsizetype(v);
        }
        return true;
    }
    bool align(int to) {
        const qsizetype pad = (to - pos_ % to) % to;
        if (remaining() < pad) return fail(QStringLiteral("truncated"));
        pos_ += pad;
        return true;
    }
    // A count of items each at least itemSize bytes long must fit into what is left.
    bool fits(qsizetype count, qsizetype itemSize) {
        if (count > remaining() / itemSize)
            return fail(QStringLiteral("size %1 exceeds the message").arg(count));
        return true;
    }
    bool bytes(qsizetype n, QByteArray& out) {
        if (!fits(n, 1)) return false;
        out = QByteArray(data_ + pos_, n);
        pos_ += n;
        return true;
    }
    bool utf8(QString& out) {
        qsizetype n;
        QByteArray b;
        if (!size(n) || !bytes(n, b)) return false;
        out = QString::fromUtf8(b);
        return true;
    }
    template <typename T> bool typedList(int alignment, QVariant& out) {
        qsizetype n;
        if (!size(n) || !align(alignment) || !fits(n, sizeof(T))) return false;
        QList<T> list;
        list.reserve(n);
        for (qsizetype i = 0; i < n; ++i) {
            if constexpr (std::is_floating_point_v<T>) {
                using Bits = std::conditional_t<sizeof(T) == 4, quint32, quint64>;
                Bits bits;
                if (!raw(bits)) return false;
                T v;
                std::memcpy(&v, &bits, sizeof v);
                list.append(v);
            } else {
                T v;
                if (!raw(v)) return false;
                list.append(v);
            }
        }
        out = QVariant::fromValue(list);
        return true;
    }

    bool value(QVariant& out, int depth = 0) {
        if (depth > MethodCodec::maxDepth) return fail(QStringLiteral("nesting too deep"));
        const qsizetype at = pos_;
        quint8 type;
        if (!byte(type)) return false;
        switch (type) {
        case Null:
            out = QVariant();
            return true;
        case True:
        case False:
            out = QVariant(type == True);
            return true;
        case Int32: {
            qint32 v;
            if (!raw(v)) return false;
            out = QVariant(int(v));
            return true;
        }
        case Int64: {
            qint64 v;
            if (!raw(v)) return false;
            out = QVariant(v);
            return true;
        }
        case Float64: {
            quint64 bits;
            if (!align(8) || !raw(bits)) return false;
            double v;
            std::memcpy(&v, &bits, sizeof v);
            out = QVariant(v);
            return true;
        }
        case String: {
            QString s;
            if (!utf8(s)) return false;
            out = QVariant(s);
            return true;
        }
        case Uint8List: {
            qsizetype n;
            QByteArray b;
            if (!size(n) || !bytes(n, b)) return false;
            out = QVariant(b);
            return true;
        }
        case Int32List:
            return typedList<qint32>(4, out);
        case Int64List:
            return typedList<qint64>(8, out);
        case Float64List:
            return typedList<double>(8, out);
        case Float32List:
            return typedList<float>(4, out);
        case List: {
            qsizetype n;
            if (!size(n) || !fits(n, 1)) return false;
            QVariantList list;
            list.reserve(n);
            for (qsizetype i = 0; i < n; ++i) {
                QVariant item;
                if (!value(item, depth + 1)) return false;
                list.append(std::move(item));
            }
            out = QVariant(list);
            return true;
        }
        case Map: {
            qsizetype n;
            if (!size(n) || !fits(n, 2)) return false;
            MethodCodec::PairMap pairs;
            pairs.reserve(n);
            bool stringKeys = true;
            for (qsizetype i = 0; i < n; ++i) {
                QVariant key, item;
                if (!value(key, depth + 1) || !value(item, depth + 1)) return false;
                stringKeys = stringKeys && key.typeId() == QMetaType::QString;
                pairs.append({std::move(key), std::move(item)});
            }
            if (stringKeys) {
                QVariantMap map;
                for (auto& [key, item] : pairs)
                    map.insert(key.toString(), std::move(item));
                out = QVariant(map);
            } else {
                out = QVariant::fromValue(pairs);
            }
            return true;
        }
        default:
            pos_ = at;
            return fail(QStringLiteral("unknown type %1").arg(type));
        }
    }

  private:
    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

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

QString trailing(const Reader& r) {
    return QStringLiteral("Message corrupted: %1 unread bytes at byte %2")
        .arg(r.remaining())
        .arg(r.position());
}

} // namespace

MethodCodec::Decoded<QByteArray> MethodCodec::encodeMessage(const QVariant& value) {
    Writer w;
    if (!w.value(value)) return failed<QByteArray>(w.error);
    return done(std::move(w.out));
}

MethodCodec::Decoded<QVariant> MethodCodec::decodeMessage(const QByteArray& message) {
    if (message.isEmpty()) return done(QVariant());
    Reader r(message);
    QVariant v;
    if (!r.value(v)) return failed<QVariant>(r.error);
    if (!r.atEnd()) return failed<QVariant>(trailing(r));
    return done(std::move(v));
}

MethodCodec::Decoded<QByteArray> MethodCodec::encodeMethodCall(const MethodCall& call) {
    Writer w;
    w.string(call.method);
    if (!w.value(call.arguments)) return failed<QByteArray>(w.error);
    return done(std::move(w.out));
}

MethodCodec::Decoded<MethodCodec::MethodCall> MethodCodec::decodeMethodCall(const QByteArray& message) {
    Reader r(message);
    QVariant method, arguments;
    if (!r.value(method)) return failed<MethodCall>(r.error);
    if (method.typeId() != QMetaType::QString)
        return failed<MethodCall>(QStringLiteral("Invalid method call: the method name is not a string"));
    if (!r.value(arguments)) return failed<MethodCall>(r.error);
    if (!r.atEnd()) return failed<MethodCall>(trailing(r));
    return done(MethodCall{method.toString(), std::move(arguments)});
}

MethodCodec::Decoded<QByteArray> MethodCodec::encodeEnvelope(const Envelope& envelope) {
    Writer w;
    switch (envelope.kind) {
    case Envelope::Kind::NotImplemented:
        break;
    case Envelope::Kind::Success:
        w.byte(0);
        if (!w.value(envelope.result)) return failed<QByteArray>(w.error);
        break;
    case Envelope::Kind::Error:
        w.byte(1);
        w.string(envelope.errorCode);
        if (envelope.errorMessage.isNull())
            w.byte(Null);
        else
            w.string(envelope.errorMessage);
        if (!w.value(envelope.errorDetails)) return failed<QByteArray>(w.error);
        break;
    }
    return done(std::move(w.out));
}

MethodCodec::Decoded<MethodCodec::Envelope> MethodCodec::decodeEnvelope(const QByteArray& message) {
    if (message.isEmpty()) return done(Envelope::notImplemented());
    Reader r(message);
    quint8 kind;
    r.byte(kind);
    if (kind == 0) {
        QVariant result;
        if (!r.value(result)) return failed<Envelope>(r.error);
        if (!r.atEnd()) return failed<Envelope>(trailing(r));
        return done(Envelope::success(std::move(result)));
    }
    if (kind != 1) return failed<Envelope>(QStringLiteral("Invalid envelope: unknown kind %1").arg(kind));
    QVariant code, text, details;
    if (!r.value(code) || !r.value(text) || !r.value(details)) return failed<Envelope>(r.error);
    const bool textOk = text.typeId() == QMetaType::QString || !text.isValid();
    if (code.typeId() != QMetaType::QString || !textOk)
        return failed<Envelope>(
            QStringLiteral("Invalid envelope: the error code or message is not a string"));
    // Some writers add a stack trace (a string or null) after the details.
    if (!r.atEnd()) {
        QVariant trace;
        if (!r.value(trace)) return failed<Envelope>(r.error);
        if (trace.isValid() && trace.typeId() != QMetaType::QString)
            return failed<Envelope>(QStringLiteral("Invalid envelope: the stack trace is not a string"));
        if (!r.atEnd()) return failed<Envelope>(trailing(r));
    }
    return done(Envelope::error(code.toString(), text.toString(), std::move(details)));
}

} // namespace lingora
