// The notes of the home page, newest first, with the texts each card shows.
#pragma once

#include "note.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lingora {

class NoteListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page's controller owns its note list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

  public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,        // the title to show: as stored, or "未命名录音" when absent
        HasTitleRole,     // false when the title is absent (an empty title is a title)
        DurationTextRole, // MM:SS or HH:MM:SS
        DateTextRole,     // "<year>-<MM>-<DD> <HH>:<mm>"
    };

    static inline const QString untitled = QStringLiteral("未命名录音");

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the list with a newly loaded one.
    void setNotes(QList<Note> notes);
    const QList<Note>& notes() const { return notes_; }
    std::optional<Note> find(qint64 id) const;

    int count() const { return int(notes_.size()); }
    // False until the first list has arrived.
    bool loaded() const { return loaded_; }

  signals:
    void countChanged();
    void loadedChanged();

  private:
    QList<Note> notes_;
    bool loaded_ = false;
};

} // namespace lingora
