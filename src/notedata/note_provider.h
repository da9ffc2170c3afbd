// The notes table: the one way notes are created, read, changed and deleted.
#pragma once

#include "base_provider.h"
#include "note.h"

namespace lingora {

class NoteProvider : public BaseProvider<Note> {
  public:
    // The single instance of the process; Runtime::reset() drops it.
    static NoteProvider& instance();

    NoteProvider();

    // Inserts the note, replacing the row with the same id if there is one; returns the note with
    // the id of its row.
    QCoro::Task<Note> insertOrUpdate(Note note);
    // Nothing for an absent id.
    QCoro::Task<std::optional<Note>> getNote(std::optional<qint64> id);
    // Every note, newest first, without its transcript (absent), which a list does not show and
    // which can run to hundreds of megabytes.
    QCoro::Task<QList<Note>> getList();
};

} // namespace lingora
