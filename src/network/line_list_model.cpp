/*
 * Exposes the measured results to QML as a flat list. Cards are not stored: data() computes one
 * from the result, its row and the selected endpoint whenever a role is read, so the setters only
 * replace their input and announce the change.
 */
#include "line_list_model.h"

#include <QColor>

namespace lingora {

// A valid parent is itself a row, and rows have no children.
int LineListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(results_.size());
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
    // Rejects rows out of range before card() and at() index the list with them.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const LineCard c = card(index.row());
    switch (role) {
    case EndpointRole:
        return results_.at(index.row()).endpoint;
    case MaskedEndpointRole:
        return c.maskedEndpoint;
    case TitleRole:
        return c.title;
    case FailedRole:
        return c.failed;
    case RecommendedRole:
        return c.recommended;
    case SelectedRole:
        return c.selected;
    case ColourRole:
        return QColor::fromRgba(c.colour);
    case IconRole:
        return LineCard::iconName(c.icon);
    case ModeTagRole:
        return c.modeTag;
    case LatencyTextRole:
        return c.latencyText;
    default:
        return {};
    }
}

QHash<int, QByteArray> LineListModel::roleNames() const {
    return {{EndpointRole, "endpoint"},
            {MaskedEndpointRole, "maskedEndpoint"},
            {TitleRole, "title"},
            {FailedRole, "failed"},
            {RecommendedRole, "recommended"},
            {SelectedRole, "selected"},
            {ColourRole, "colour"},
            {IconRole, "icon"},
            {ModeTagRole, "modeTag"},
            {LatencyTextRole, "latencyText"}};
}

void LineListModel::setResults(const QList<LineResult>& results) {
    const bool countChanges = results.size() != results_.size();
    beginResetModel();
    results_ = results;
    endResetModel();
    // Sent after the reset so that a handler reading count sees the new size. The selected
    // endpoint is kept and applies to the new rows.
    if (countChanges) emit countChanged();
}

void LineListModel::setSelected(const std::optional<QString>& endpoint) {
    if (selected_ == endpoint) return;
    selected_ = endpoint;
    // The old and the new selection may be in any row, so the whole range is reported; an empty
    // list has no valid index to report.
    if (!results_.isEmpty()) emit dataChanged(index(0), index(int(results_.size()) - 1), {SelectedRole});
}

} // namespace lingora
