#pragma once

#include <QStyledItemDelegate>
#include <span>

class QTreeView;

namespace qm::ui {

// Draws every cell of a list with a line on its right and bottom edge, as a grid.
class GridLinesDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The colour of the lines, from the view's palette.
    static QColor lineColour(const QPalette& palette);
};

// The narrowest and widest a column may be made, by the user's drag or by code. A stretched
// column fills what the others leave and keeps only to the smallest minimum of the list.
struct ColumnLimits {
    int column;
    int minimum;
    int maximum;
};

// Gives a list its grid lines, holds its columns within their limits, and makes the horizontal
// scroll bar page by the list's visible width less five pixels, so a page step leaves a sliver
// of what was in view.
void setListLook(QTreeView& view, std::span<const ColumnLimits> limits);

// The horizontal page step a list of this visible width takes.
inline int listPageStep(int viewportWidth) {
    return viewportWidth > 6 ? viewportWidth - 5 : 1;
}

} // namespace qm::ui
