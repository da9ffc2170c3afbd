// One transcript segment, and the transcript text of a note: a JSON array of sections.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace lingora {

struct Section {
    std::optional<qint64> section;     // running number within the note
    std::optional<qint64> duration;    // start second within the recording
    std::optional<qint64> audio_start; // 1 on sections added while a session runs, absent on its first
    std::optional<QString> original;
    std::optional<QString> translation;

    // Takes a key only when its value has the expected type; anything else leaves the field absent.
    static Section fromJson(const QJsonObject& json);

    bool operator==(const Section&) const = default;
};

// Compact JSON with the keys in the order section, duration, audio_start, original, translation;
// absent values as null, non-ASCII characters as themselves.
QString encodeTranscript(const QList<Section>& sections);

// Throws AppError when the text is not a JSON array of objects.
QList<Section> decodeTranscript(const QString& json);

} // namespace lingora
