/*
 * A table model whose column count and horizontal header texts both come from one list of
 * captions; only columns and headers are handled here.
 */
#include "notifier/ui/captioned_model.h"

namespace qm::ui {

CaptionedTableModel::CaptionedTableModel(QStringList captions, QObject* parent)
    : QAbstractTableModel(parent), captions_(std::move(captions)) {}

int CaptionedTableModel::columnCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and table cells have no children, so they have no columns.
    return parent.isValid() ? 0 : static_cast<int>(captions_.size());
}

QVariant CaptionedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= captions_.size())
        return {};
    return captions_[section];
}

bool CaptionedTableModel::setHeaderData(int section, Qt::Orientation orientation,
                                        const QVariant& value, int role) {
    // Both EditRole and DisplayRole are accepted, and headerData answers only DisplayRole, so
    // either role changes the caption that is shown.
    if (orientation != Qt::Horizontal || section < 0 || section >= captions_.size() ||
        (role != Qt::EditRole && role != Qt::DisplayRole))
        return false;
    captions_[section] = value.toString();
    // Emitting for just this one section lets any attached header view repaint it.
    Q_EMIT headerDataChanged(orientation, section, section);
    return true;
}

} // namespace qm::ui
