/*
 * Joins a note's date and title into file names and a share text. Titles used in file names pass
 * through FileUtil::safeExportName(); the share text keeps the title unchanged.
 */
#include "note_file_names.h"

#include "file_util.h"
#include "time_util.h"

namespace lingora {

namespace {
QString dateOf(const Note& note) {
    return TimeUtil::formatDateSimplify(note.create_at);
}
// An absent or blank title gives "", so the file name is then just the date and extension.
QString safeTitle(const Note& note) {
    return FileUtil::safeExportName(FileUtil::getSafeFileName(note.title));
}
} // namespace

QString playbackWavName(const Note& note) {
    return dateOf(note) + safeTitle(note) + QStringLiteral(".wav");
}

QString exportedAudioName(const Note& note) {
    return dateOf(note) + u' ' + FileUtil::safeExportName(note.title.value_or(QString())) +
           QStringLiteral(".wav");
}

QString exportedDocumentName(const Note& note) {
    return dateOf(note) + safeTitle(note) + QStringLiteral(".docx");
}

QString shareText(const Note& note) {
    return dateOf(note) + u' ' + note.title.value_or(QString());
}

} // namespace lingora
