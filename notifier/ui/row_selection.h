#pragma once

#include <cstddef>

class QAbstractItemView;
class QCheckBox;

namespace qm::ui {

// The row-selection step of the window's list views (SelectRowStep): the index clamped to the
// last row, the selection cleared, the row scrolled into view, selected whole, made current and
// the list focused; then `checkAllAtOnce` enabled only with more than one account. A list
// without rows (or a negative index) selects nothing and leaves the box as it is.
void selectRow(QAbstractItemView* view, std::ptrdiff_t index, QCheckBox* checkAllAtOnceBox,
               std::size_t accountCount);

} // namespace qm::ui
