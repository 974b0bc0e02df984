#include "notifier/ui/list_look.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <vector>

namespace qm::ui {
namespace {

// The view sets its own page step (the full width) whenever it lays out its scroll bars; this
// bar puts its own back each time, and again when the list's visible area changes size.
class ListScrollBar : public QScrollBar {
public:
    explicit ListScrollBar(QAbstractScrollArea& area)
        : QScrollBar(Qt::Horizontal, &area), area_(area) {
        area.viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == area_.viewport() && event->type() == QEvent::Resize)
            keepPageStep();
        return QScrollBar::eventFilter(watched, event);
    }

protected:
    void sliderChange(SliderChange change) override {
        QScrollBar::sliderChange(change);
        if (change == SliderStepsChange)
            keepPageStep();
    }

private:
    void keepPageStep() {
        const int step = listPageStep(area_.viewport()->width());
        if (pageStep() != step)
            setPageStep(step); // comes back here once, with nothing left to change
    }

    QAbstractScrollArea& area_;
};

} // namespace

QColor GridLinesDelegate::lineColour(const QPalette& palette) {
    return palette.color(QPalette::Midlight);
}

void GridLinesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(lineColour(option.palette));
    const QRect& r = option.rect;
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

void setListLook(QTreeView& view, std::span<const ColumnLimits> limits) {
    view.setItemDelegate(new GridLinesDelegate(&view));
    view.setHorizontalScrollBar(new ListScrollBar(view));

    QHeaderView* header = view.header();
    // The header holds every column, a stretched one too, to the smallest minimum; the others
    // are held to their own as they are resized.
    if (!limits.empty())
        header->setMinimumSectionSize(
            std::min_element(limits.begin(), limits.end(), [](const auto& a, const auto& b) {
                return a.minimum < b.minimum;
            })->minimum);
    QObject::connect(header, &QHeaderView::sectionResized, header,
                     [header, limits = std::vector<ColumnLimits>(limits.begin(), limits.end())](
                         int section, int /*oldSize*/, int newSize) {
                         for (const ColumnLimits& l : limits) {
                             if (l.column != section ||
                                 header->sectionResizeMode(section) == QHeaderView::Stretch)
                                 continue;
                             const int held = std::clamp(newSize, l.minimum, l.maximum);
                             if (held != newSize)
                                 header->resizeSection(section, held);
                         }
                     });
}

} // namespace qm::ui
