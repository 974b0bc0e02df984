#include "notifier/ui/row_selection.h"

#include "notifier/core/accounts.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QItemSelectionModel>

namespace qm::ui {

void SelectRow(QAbstractItemView* view, std::ptrdiff_t index, QCheckBox* checkProvVseSrazu,
               std::size_t accountCount) {
    QAbstractItemModel* model = view->model();
    QItemSelectionModel* selection = view->selectionModel();
    if (!model || !selection)
        return;
    const core::RowSelection step =
        core::SelectRowStep(index, static_cast<std::size_t>(model->rowCount()), accountCount);
    if (!step.row)
        return;
    const QModelIndex row = model->index(static_cast<int>(*step.row), 0);
    selection->clearSelection();
    view->scrollTo(row);
    selection->setCurrentIndex(row,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->setFocus();
    if (checkProvVseSrazu && step.enableCheckProvVseSrazu)
        checkProvVseSrazu->setEnabled(*step.enableCheckProvVseSrazu);
}

} // namespace qm::ui
