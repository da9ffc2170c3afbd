// The sections of a note in the viewer: one row a section, with its chip text.
#pragma once

#include "section.h"

#include <QAbstractListModel>

namespace lingora {

// Holds its sections by value. Changes go through reset() and setText(), which send the signals
// that views depend on.
class NoteSectionModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role { SectionRole = Qt::UserRole + 1, DurationRole, OriginalRole, TranslationRole, StartTextRole };

    using QAbstractListModel::QAbstractListModel;
    // The list is flat: a valid parent is a row, and rows have no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(rows_.size()); }
    // A reference into the live list, so copy it before holding it across a change to the model.
    const QList<Section>& sections() const { return rows_; }
    void reset(QList<Section> sections);
    void setText(int row, bool original, const QString& text);

  signals:
    void countChanged();

  private:
    QList<Section> rows_;
};

} // namespace lingora
