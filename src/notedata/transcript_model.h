// The sections of a transcript as a list model, one row a section: the viewer shows a saved note's
// sections with it, the live session its growing transcript, whose last row is the open one. Text
// changes notify only the row and role that changed.
#pragma once

#include "section.h"

#include <QAbstractListModel>
#include <QList>

namespace lingora {

class TranscriptModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        SectionRole = Qt::UserRole + 1,
        DurationRole,
        OriginalRole,
        TranslationRole,
        StartTextRole,
        OpenRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    const QList<Section>& sections() const { return rows_; }
    const Section& at(int row) const { return rows_.at(row); }
    bool isEmpty() const { return rows_.isEmpty(); }

    void reset(QList<Section> sections);
    void append(Section section);
    void removeLast();
    // Changes the original (or the translation) and tells the view at once: an edit in the viewer.
    void setText(int row, bool original, const QString& text);
    // Changes the text without telling the view; notifyOriginal() tells it later (throttled repaints).
    void setOriginal(int row, const QString& text);
    void notifyOriginal(int row);
    void setTranslation(int row, const QString& text);
    void notifyTranslation(int row);

  signals:
    void countChanged();

  private:
    bool has(int row) const { return row >= 0 && row < rows_.size(); }

    QList<Section> rows_;
};

} // namespace lingora
