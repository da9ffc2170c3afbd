// The measured lines of the line selection page, one row per card, in measurement order.
#pragma once

#include "line_card.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lingora {

class LineListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by NetworkSelectionController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

  public:
    enum Role {
        EndpointRole = Qt::UserRole + 1,
        MaskedEndpointRole,
        TitleRole,
        FailedRole,
        RecommendedRole,
        SelectedRole,
        ColourRole,
        IconRole,
        ModeTagRole,
        LatencyTextRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setResults(const QList<LineResult>& results);
    // Marks the rows of this endpoint as selected (and no other).
    void setSelected(const std::optional<QString>& endpoint);

    const QList<LineResult>& results() const { return results_; }
    LineCard card(int row) const { return lineCard(results_.at(row), row, selected_); }

  signals:
    void countChanged();

  private:
    QList<LineResult> results_;
    std::optional<QString> selected_;
};

} // namespace lingora
