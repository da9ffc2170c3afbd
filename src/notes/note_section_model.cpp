/*
 * Feeds a list of sections to Qt views, one row each, and tells the views when the list is
 * replaced or a single text changes. Optional fields that are absent come out as 0 or an empty
 * string, so a delegate gets a usable value for each named role.
 */
#include "note_section_model.h"

#include "time_util.h"

namespace lingora {

QVariant NoteSectionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Section& s = rows_.at(index.row());
    switch (role) {
    case SectionRole:
        return QVariant::fromValue(s.section.value_or(0));
    case DurationRole:
        return QVariant::fromValue(s.duration.value_or(0));
    case OriginalRole:
        return s.original.value_or(QString());
    case TranslationRole:
        return s.translation.value_or(QString());
    case StartTextRole:
        return TimeUtil::formatDuration(s.duration.value_or(0));
    default:
        return {};
    }
}

QHash<int, QByteArray> NoteSectionModel::roleNames() const {
    return {{SectionRole, "section"},
            {DurationRole, "duration"},
            {OriginalRole, "original"},
            {TranslationRole, "translation"},
            {StartTextRole, "startText"}};
}

void NoteSectionModel::reset(QList<Section> sections) {
    // The swap has to sit between begin and end so that views drop their old indexes. countChanged
    // comes last, when count() already gives the new size.
    beginResetModel();
    rows_ = std::move(sections);
    endResetModel();
    emit countChanged();
}

void NoteSectionModel::setText(int row, bool original, const QString& text) {
    if (row < 0 || row >= rows_.size()) return;
    (original ? rows_[row].original : rows_[row].translation) = text;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {original ? OriginalRole : TranslationRole});
}

} // namespace lingora
