// The standard method codec of named method channels for Qt code: QVariant values converted to and
// from the codec's one implementation in plain_codec.h, which holds the wire form.
//
// Values travel as QVariant:
//   null            QVariant()                          type 0
//   bool            bool                                types 1 (true), 2 (false)
//   int32 / int64   int, qint64 (written as int32 when it fits)  types 3, 4
//   double          double (8-aligned)                  type 6
//   string          QString (UTF-8 on the wire)         type 7
//   byte list       QByteArray                          type 8
//   int32 list      QList<qint32> (4-aligned)           type 9
//   int64 list      QList<qint64> (8-aligned)           type 10
//   double list     QList<double> (8-aligned)           type 11
//   list            QVariantList                        type 12
//   map             QVariantMap when every key is a string, otherwise MethodCodec::PairMap  type 13
//   float32 list    QList<float> (4-aligned)            type 14
// Decoding never reads past the end of its input: a malformed message yields an error text instead
// of a value.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "plain_codec.h"

#include <optional>
#include <utility>

namespace lingora {

class MethodCodec {
  public:
    // A map whose keys are not all strings, in wire order.
    using PairMap = QList<std::pair<QVariant, QVariant>>;

    struct MethodCall {
        QString method;
        QVariant arguments;
    };

    // A decoded reply. An empty reply means the other side has no implementation of the method.
    struct Envelope {
        enum class Kind { Success, Error, NotImplemented };
        Kind kind = Kind::NotImplemented;
        QVariant result;      // Success
        QString errorCode;    // Error
        QString errorMessage; // Error (may be empty)
        QVariant errorDetails;

        static Envelope success(QVariant value) { return {Kind::Success, std::move(value), {}, {}, {}}; }
        static Envelope error(QString code, QString message = {}, QVariant details = {}) {
            return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
        }
        static Envelope notImplemented() { return {}; }
    };

    template <typename T> struct Decoded {
        std::optional<T> value;
        QString error; // set when value is absent
        explicit operator bool() const { return value.has_value(); }
    };

    // Encoding fails only for a value of a type the codec does not carry (the error names it).
    static Decoded<QByteArray> encodeMessage(const QVariant& value);
    static Decoded<QVariant> decodeMessage(const QByteArray& message);

    static Decoded<QByteArray> encodeMethodCall(const MethodCall& call);
    static Decoded<MethodCall> decodeMethodCall(const QByteArray& message);

    // Not implemented encodes as the empty message.
    static Decoded<QByteArray> encodeEnvelope(const Envelope& envelope);
    static Decoded<Envelope> decodeEnvelope(const QByteArray& message);

    // Nesting deeper than this is rejected as malformed.
    static constexpr int maxDepth = plain::maxDepth;
};

} // namespace lingora

Q_DECLARE_METATYPE(lingora::MethodCodec::PairMap)
