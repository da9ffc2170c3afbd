/*
 * Turns the JSON a client sent into a NoteContent. The body must be an object; its transcript is
 * first brought into array form, then read section by section. A failing step writes its reason to
 * *error and ends the whole parse, so the caller gets a complete note or none.
 */
#include "note_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lingora::server {
namespace {

// A missing or null transcript is an empty one and no error, so a note with just a title parses.
std::optional<QJsonArray> transcriptArray(const QJsonValue& value, QString* error) {
    if (value.isUndefined() || value.isNull()) return QJsonArray();
    if (value.isArray()) return value.toArray();
    if (value.isString()) {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &parse);
        if (doc.isArray()) return doc.array();
        *error = QStringLiteral("\"transcribe\" is not a JSON array: %1").arg(parse.errorString());
        return std::nullopt;
    }
    *error = QStringLiteral("\"transcribe\" must be an array of sections or its JSON text");
    return std::nullopt;
}

// Only the section's shape is checked: a field that is missing or of another type becomes 0 or an
// empty string. The same goes for a "duration" with a fraction, since toInt() takes whole numbers
// only. The index counts from 0, the message from 1.
std::optional<NoteSection> readSection(const QJsonValue& value, int index, QString* error) {
    if (!value.isObject()) {
        *error = QStringLiteral("section %1 is not an object").arg(index + 1);
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    NoteSection s;
    s.startSecond = o[QLatin1String("duration")].toInt();
    s.original = o[QLatin1String("original")].toString();
    s.translation = o[QLatin1String("translation")].toString();
    return s;
}

} // namespace

// The error pointer is written without a check, so it must not be null; on success it is left
// untouched.
std::optional<NoteContent> parseNoteBody(const std::string& body, QString* error) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body), &parse);
    if (!doc.isObject()) {
        *error = QStringLiteral("noteBody is not a JSON object: %1").arg(parse.errorString());
        return std::nullopt;
    }
    const QJsonObject note = doc.object();
    const auto sections = transcriptArray(note[QLatin1String("transcribe")], error);
    if (!sections) return std::nullopt;
    NoteContent out;
    out.title = note[QLatin1String("title")].toString();
    out.durationSeconds = note[QLatin1String("duration")].toInt();
    for (int i = 0; i < sections->size(); ++i) {
        const auto section = readSection(sections->at(i), i, error);
        if (!section) return std::nullopt;
        out.sections.push_back(*section);
    }
    return out;
}

} // namespace lingora::server
