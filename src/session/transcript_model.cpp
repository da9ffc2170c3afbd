/*
 * Holds the transcript's sections as rows for a Qt list view. Structural changes announce
 * themselves, while text changes come in two steps: a setter stores the text silently and the
 * matching notify call tells the view. The caller can therefore store often and repaint less
 * often, but must notify in the end or the view keeps the old text.
 */
#include "transcript_model.h"

namespace lingora {

QVariant TranscriptModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size()) return {};
    const Section& s = rows_.at(index.row());
    switch (role) {
    case SectionRole:
        // Missing section fields reach the view as 0 or an empty string, never as an invalid
        // value.
        return QVariant::fromValue(s.section.value_or(0));
    case DurationRole:
        return QVariant::fromValue(s.duration.value_or(0));
    case Qt::DisplayRole:
    case OriginalRole:
        return s.original.value_or(QString());
    case TranslationRole:
        return s.translation.value_or(QString());
    case OpenRole:
        // Openness is derived from position, not stored: with three rows only row 2 is open. Any
        // change of the row count must therefore refresh the neighbouring row.
        return index.row() == rows_.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const {
    return {{SectionRole, "section"},
            {DurationRole, "duration"},
            {OriginalRole, "original"},
            {TranslationRole, "translation"},
            {OpenRole, "open"}};
}

void TranscriptModel::reset(QList<Section> sections) {
    beginResetModel();
    rows_ = std::move(sections);
    endResetModel();
    emit countChanged();
}

void TranscriptModel::append(Section section) {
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
    // With three rows, row 2 goes and row 1 becomes the open one, so its OpenRole has to be read
    // again.
    if (row > 0) emit dataChanged(index(row - 1), index(row - 1), {OpenRole});
    emit countChanged();
}

void TranscriptModel::setOriginal(int row, const QString& text) {
    if (row >= 0 && row < rows_.size()) rows_[row].original = text;
}

void TranscriptModel::notifyOriginal(int row) {
    // Both roles are named because data() serves the original text under each of them.
    if (row >= 0 && row < rows_.size())
        emit dataChanged(index(row), index(row), {OriginalRole, Qt::DisplayRole});
}

void TranscriptModel::setTranslation(int row, const QString& text) {
    if (row >= 0 && row < rows_.size()) rows_[row].translation = text;
}

void TranscriptModel::notifyTranslation(int row) {
    if (row >= 0 && row < rows_.size()) emit dataChanged(index(row), index(row), {TranslationRole});
}

} // namespace lingora
