// Deleting a note: its row and its raw recording.
#pragma once

#include <QCoro/QCoroTask>

namespace lingora {

// Deletes the note's row, then its recording if the name lies inside the recordings folder.
// Returns the number of rows deleted (0 when there is no such note). Database errors propagate as
// AppError; a recording that cannot be removed is logged, the row stays deleted.
QCoro::Task<int> deleteNote(qint64 id);

} // namespace lingora
