// One saved session: a row of t_note. The fields carry the column names.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace lingora {

struct Note {
    std::optional<qint64> id; // absent until stored
    std::optional<QString> title;
    std::optional<QString> create_at;  // local time, "YYYY-MM-DD HH:MM:SS.mmm[uuu]"
    std::optional<qint64> duration;    // whole seconds of recording
    std::optional<QString> audio;      // file name in the recordings folder, empty without audio
    std::optional<QString> transcribe; // JSON array of sections

    // Always the six keys; an absent value is an invalid (null) QVariant.
    QVariantMap toJson() const;
    // Takes a key only when its value has the expected type (integer or text); anything else
    // leaves the field absent.
    static Note fromJson(const QVariantMap& json);

    bool operator==(const Note&) const = default;
};

} // namespace lingora
