/*
 * Serves the loaded notes to QML as a flat, read-only list. setNotes() swaps the whole list in a
 * model reset, and data() works out each card's text on request.
 */
#include "note_list_model.h"

#include "time_util.h"

namespace lingora {

int NoteListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant NoteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.row() >= count()) return {};
    const Note& note = notes_.at(index.row());
    switch (role) {
    case IdRole:
        // A note without an id gives an invalid QVariant, not 0.
        return note.id ? QVariant::fromValue(*note.id) : QVariant();
    case Qt::DisplayRole:
    case TitleRole:
        return note.title.value_or(untitled);
    case HasTitleRole:
        return note.title.has_value();
    case DurationTextRole:
        return TimeUtil::formatDuration(note.duration);
    case DateTextRole:
        return TimeUtil::formatDateString(note.create_at);
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteListModel::roleNames() const {
    return {{IdRole, "id"},
            {TitleRole, "title"},
            {HasTitleRole, "hasTitle"},
            {DurationTextRole, "durationText"},
            {DateTextRole, "dateText"}};
}

void NoteListModel::setNotes(QList<Note> notes) {
    const int before = count();
    beginResetModel();
    notes_ = std::move(notes);
    endResetModel();
    // Sent after the reset, so listeners already see the new rows, and only when the number
    // differs.
    if (count() != before) emit countChanged();
    // Happens once, even if the first list is empty.
    if (!loaded_) {
        loaded_ = true;
        emit loadedChanged();
    }
}

std::optional<Note> NoteListModel::find(qint64 id) const {
    for (const Note& note : notes_)
        if (note.id == id) return note;
    return std::nullopt;
}

} // namespace lingora
