// The files a note can be taken elsewhere as: the server's .docx, plain text, SubRip subtitles and
// WAV audio. The note viewer and lingora-cli make them through these same functions.
#pragma once

#include "note.h"
#include "section.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace lingora {

namespace NoteExport {

enum class Format { Docx, Txt, Srt, Wav };

// "docx", "txt", "srt", "wav" (any letter case); nothing for anything else.
std::optional<Format> parseFormat(const QString& name);
QString extension(Format format);

// The note as the six-key JSON body the note service takes.
QString noteBody(const Note& note);

// Title, date and length, then every section's start time, original and translation.
QString transcriptText(const Note& note, const QList<Section>& sections);
// One cue per section from its start second to the next section's (the last one to the note's
// end, or 5 s when that is not later); original and translation on two lines. Sections without
// any text make no cue.
QString subRip(const QList<Section>& sections, std::optional<qint64> noteDuration);
// "HH:MM:SS,mmm"
QString subRipTime(qint64 ms);

// The server's document of the note: the content of every streamed piece, in order. Throws
// AppError when the call fails or the document comes back empty.
QCoro::Task<QByteArray> documentBytes(Note note);
// The note's raw recording as WAV, written to wavPath. Throws AppError when the note has no
// recording or it cannot be converted.
QCoro::Task<void> writeWav(Note note, QString wavPath);

// The name a saved file gets in the chosen folder: "<date> <title>.wav" for audio,
// "<date><title>.<ext>" for the transcript formats.
QString fileName(const Note& note, Format format);

// Makes the file in the format and writes it to path. Throws AppError on any failure.
QCoro::Task<void> exportTo(Note note, Format format, QString path);

// Writes bytes to a new file (replacing one of the same name). Throws AppError when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);

} // namespace NoteExport

} // namespace lingora
