// The note a client sends for export or summary: its title and transcript sections.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace lingora::server {

struct NoteSection {
    int startSecond = 0;
    QString original;
    QString translation;
};

struct NoteContent {
    QString title;
    int durationSeconds = 0;
    std::vector<NoteSection> sections;
};

// Reads the note JSON; "transcribe" may hold the section array or its JSON text, as the note table
// stores it. nullopt with the reason in *error when the body is not such a note.
std::optional<NoteContent> parseNoteBody(const std::string& body, QString* error);

} // namespace lingora::server
