#include "notifier/ui/list_look.h"

#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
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
        : QScrollBar(Qt::Horizontal, &area), viewport_(area.viewport()) {
        viewport_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_ && event->type() == QEvent::Resize)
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
        if (!viewport_)
            return;
        const int step = listPageStep(viewport_->width());
        if (pageStep() != step)
            setPageStep(step); // comes back here once, with nothing left to change
    }

    // The list's visible area, kept rather than asked of the list: it still resizes while the
    // list is being taken down, when the list is no longer a scroll area to ask.
    QPointer<QWidget> viewport_;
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
