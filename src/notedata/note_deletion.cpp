/*
 * Deletes a note's row first and its recording second. The file name has to be read beforehand,
 * since it is stored only in the row, and a file that cannot be removed does not undo the
 * deletion.
 */
#include "note_deletion.h"

#include "file_util.h"
#include "logging.h"
#include "note_provider.h"

#include <QFile>

namespace lingora {

QCoro::Task<int> deleteNote(qint64 id) {
    auto& notes = NoteProvider::instance();
    // Only the recording's name: the transcript may be very large and is not needed here.
    const std::optional<Note> note = co_await notes.getColumnsById(id, {QStringLiteral("audio")});
    if (!note) co_return 0;
    const int deleted = co_await notes.remove(id);
    const QString audio = note->audio.value_or(QString());
    // If the row vanished between the read and the delete, the file is left alone.
    if (deleted == 0 || audio.isEmpty()) co_return deleted;

    const auto path = FileUtil::recordingPath(audio);
    if (!path) {
        qCWarning(lcNotes).noquote() << "recording name outside the recordings folder, file kept:" << audio;
    } else if (QFile file(*path); file.exists() && !file.remove()) {
        qCWarning(lcNotes).noquote() << "cannot delete recording" << *path << file.errorString();
    }
    co_return deleted;
}

} // namespace lingora
