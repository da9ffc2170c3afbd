/*
 * Keeps the sections in rows_ and tells views about each change. Structural changes sit between
 * the begin and end calls the Qt model contract demands and then emit countChanged. Text changes
 * are split into a silent setter and a separate notification, which setText() joins. Being the
 * open row is not stored but follows from the position, so adding or removing a row also affects
 * its neighbour.
 */
#include "transcript_model.h"

#include "time_util.h"

namespace lingora {

QVariant TranscriptModel::data(const QModelIndex& index, int role) const {
    // Absent numbers read as 0 and absent texts as "", so a view gets a value of the role's usual
    // type. An invalid variant is left for a bad index or an unknown role.
    if (!index.isValid() || !has(index.row())) return {};
    const Section& s = rows_.at(index.row());
    switch (role) {
    case SectionRole:
        return QVariant::fromValue(s.section.value_or(0));
    case DurationRole:
        return QVariant::fromValue(s.duration.value_or(0));
    case Qt::DisplayRole:
    case OriginalRole:
        return s.original.value_or(QString());
    case TranslationRole:
        return s.translation.value_or(QString());
    case StartTextRole:
        // Derived from the start second: 65 shows as "01:05".
        return TimeUtil::formatDuration(s.duration.value_or(0));
    case OpenRole:
        return index.row() == rows_.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const {
    // Replaces Qt's default names, so QML reaches the text as "original" and has no "display"
    // role.
    return {{SectionRole, "section"},         {DurationRole, "duration"},   {OriginalRole, "original"},
            {TranslationRole, "translation"}, {StartTextRole, "startText"}, {OpenRole, "open"}};
}

void TranscriptModel::reset(QList<Section> sections) {
    beginResetModel();
    rows_ = std::move(sections);
    endResetModel();
    emit countChanged();
}

void TranscriptModel::append(Section section) {
    // The size before the insertion is the new row's index, and beginInsertRows() needs it before
    // rows_ changes.
    const int row = int(rows_.size());
    beginInsertRows({}, row, row);
    rows_.append(std::move(section));
    endInsertRows();
    // The previous last row is no longer the open one.
    if (row > 0) emit dataChanged(index(row - 1), index(row - 1), {OpenRole});
    emit countChanged();
}

void TranscriptModel::removeLast() {
    if (rows_.isEmpty()) return;
    const int row = int(rows_.size()) - 1;
    beginRemoveRows({}, row, row);
    rows_.removeLast();
    endRemoveRows();
    // The row before the removed one is now last and becomes the open one; after removing row 0
    // there is none to notify.
    if (row > 0) emit dataChanged(index(row - 1), index(row - 1), {OpenRole});
    emit countChanged();
}

// A row out of range changes nothing and emits nothing, as both halves check it.
void TranscriptModel::setText(int row, bool original, const QString& text) {
    if (original) {
        setOriginal(row, text);
        notifyOriginal(row);
    } else {
        setTranslation(row, text);
        notifyTranslation(row);
    }
}

void TranscriptModel::setOriginal(int row, const QString& text) {
    if (has(row)) rows_[row].original = text;
}

void TranscriptModel::notifyOriginal(int row) {
    // DisplayRole goes along because data() answers it with the original text.
    if (has(row)) emit dataChanged(index(row), index(row), {OriginalRole, Qt::DisplayRole});
}

void TranscriptModel::setTranslation(int row, const QString& text) {
    if (has(row)) rows_[row].translation = text;
}

void TranscriptModel::notifyTranslation(int row) {
    if (has(row)) emit dataChanged(index(row), index(row), {TranslationRole});
}

} // namespace lingora
