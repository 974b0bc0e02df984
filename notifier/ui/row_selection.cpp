/*
 * Applies the row chosen by core::selectRowStep to a Qt list view: it replaces the selection with
 * that whole row, scrolls to it and focuses the view.
 */
#include "notifier/ui/row_selection.h"

#include "notifier/core/accounts.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QItemSelectionModel>

namespace qm::ui {

void selectRow(QAbstractItemView* view, std::ptrdiff_t index, QCheckBox* checkAllAtOnceBox,
               std::size_t accountCount) {
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    // A view without a model or a selection model has nothing to select, so the call does nothing.
    if (!model || !selection)
        return;
    const core::RowSelection step =
        core::selectRowStep(index, static_cast<std::size_t>(model->rowCount()), accountCount);
    if (!step.row)
        return;
    const QModelIndex row = model->index(static_cast<int>(*step.row), 0);
    selection->clearSelection();
    view->scrollTo(row);
    selection->setCurrentIndex(row,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->setFocus();
    // The box is changed only when the step supplies a value.
    if (checkAllAtOnceBox && step.enableCheckAllAtOnce)
        checkAllAtOnceBox->setEnabled(*step.enableCheckAllAtOnce);
}

} // namespace qm::ui
