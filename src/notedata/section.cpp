/*
 * Converts a transcript between a list of Section values and its JSON text. Encoding builds the
 * string piece by piece through the append helpers, while decoding lets QJsonDocument parse the
 * text and hands each object to Section::fromJson(). A malformed document stops decoding with an
 * AppError, but an unusable field inside an object only ends up absent.
 */
#include "section.h"

#include "app_error.h"
#include "json_types.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace lingora {

namespace {

// QJsonDocument sorts keys, and the key order is part of the column's format; hence our own writer.
void appendInteger(QString& out, const std::optional<qint64>& v) {
    // A stored 0 is written as 0; only an absent value becomes null.
    if (v)
        out += QString::number(*v);
    else
        out += QLatin1StringView("null");
}

QLatin1StringView escapeOf(char16_t c) {
    switch (c) {
    case u'"':
        return QLatin1StringView("\\\"");
    case u'\\':
        return QLatin1StringView("\\\\");
    case u'\b':
        return QLatin1StringView("\\b");
    case u'\f':
        return QLatin1StringView("\\f");
    case u'\n':
        return QLatin1StringView("\\n");
    case u'\r':
        return QLatin1StringView("\\r");
    case u'\t':
        return QLatin1StringView("\\t");
    default:
        return {};
    }
}

// Absent text becomes a bare null and empty text becomes "", so the two stay distinct in the
// output.
void appendText(QString& out, const std::optional<QString>& v) {
    if (!v) {
        out += QLatin1StringView("null");
        return;
    }
    const QString& s = *v;
    out += u'"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // A high surrogate is lone at the end of the text or without a low one after it; the end
        // is tested first so that s[i + 1] stays in range. A low surrogate seen here is lone in
        // any case, because the low half of a pair is consumed together with its high half below.
        const bool lone = QChar::isHighSurrogate(c) ? i + 1 == s.size() || !s[i + 1].isLowSurrogate()
                                                    : QChar::isLowSurrogate(c);
        if (const QLatin1StringView escape = escapeOf(c); !escape.isEmpty()) {
            out += escape;
        } else if (c < 0x20 || lone) {
            // A lone surrogate has no UTF-8 form; escaped, the text stays valid UTF-8.
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += s[i];
            // Copies the low half and steps over it; otherwise the next round would take it for a
            // lone surrogate and escape it.
            if (QChar::isHighSurrogate(c)) out += s[++i];
        }
    }
    out += u'"';
}

} // namespace

Section Section::fromJson(const QJsonObject& json) {
    using detail::integerOf;
    using detail::textOf;
    Section s;
    s.section = integerOf(json.value(QLatin1StringView("section")).toVariant());
    s.duration = integerOf(json.value(QLatin1StringView("duration")).toVariant());
    s.audio_start = integerOf(json.value(QLatin1StringView("audio_start")).toVariant());
    s.original = textOf(json.value(QLatin1StringView("original")).toVariant());
    s.translation = textOf(json.value(QLatin1StringView("translation")).toVariant());
    return s;
}

QString encodeTranscript(const QList<Section>& sections) {
    QString out(QLatin1Char('['));
    for (const Section& s : sections) {
        // Anything beyond the opening bracket means a section is already written, so the comma
        // goes before each one but the first. An empty list gives "[]".
        if (out.size() > 1) out += u',';
        out += QLatin1StringView("{\"section\":");
        appendInteger(out, s.section);
        out += QLatin1StringView(",\"duration\":");
        appendInteger(out, s.duration);
        out += QLatin1StringView(",\"audio_start\":");
        appendInteger(out, s.audio_start);
        out += QLatin1StringView(",\"original\":");
        appendText(out, s.original);
        out += QLatin1StringView(",\"translation\":");
        appendText(out, s.translation);
        out += u'}';
    }
    out += u']';
    return out;
}

QList<Section> decodeTranscript(const QString& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    // Must come before the array test, since a failed parse also yields a document that is not an
    // array. Empty text fails here too. The offset counts UTF-8 bytes, not QString characters.
    if (error.error != QJsonParseError::NoError)
        throw AppError(QStringLiteral("Error: transcript is not valid JSON: %1 at offset %2")
                           .arg(error.errorString())
                           .arg(error.offset));
    if (!doc.isArray()) throw AppError(QStringLiteral("Error: transcript is not a JSON array"));
    QList<Section> sections;
    for (const QJsonValue& item : doc.array()) {
        // One element that is not an object rejects the whole transcript; no partial list is
        // returned.
        if (!item.isObject())
            throw AppError(QStringLiteral("Error: transcript holds a value that is not a section"));
        sections.append(Section::fromJson(item.toObject()));
    }
    return sections;
}

} // namespace lingora
