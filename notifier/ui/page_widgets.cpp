/*
 * Makers for the controls the pages share. Each sets the object name through named, then the look
 * the pages expect, and returns a widget or layout with no parent for the caller to place.
 * listView gives its view a model that holds only the captions. setColumnCaption writes to
 * whatever model the view holds at that moment, so a caption set after a page puts in its own
 * model lands on that model.
 */
#include "notifier/ui/page_widgets.h"

#include "notifier/core/language.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>

namespace qm::ui {

QSpinBox* makeSpinBox(const char* name, int min, int max) {
    auto* spin = named(new QSpinBox, name);
    spin->setRange(min, max);
    spin->setFixedWidth(90);
    return spin;
}

QLineEdit* makeLineEdit(const char* name, int maxLength) {
    auto* edit = named(new QLineEdit, name);
    edit->setMaxLength(maxLength);
    return edit;
}

QTreeView* listView(const char* name, const QStringList& columns) {
    auto* view = named(new QTreeView, name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* headers = new QStandardItemModel(0, static_cast<int>(columns.size()), view);
    headers->setHorizontalHeaderLabels(columns);
    view->setModel(headers);
    view->header()->setStretchLastSection(true);
    return view;
}

QHBoxLayout* makeRow(std::initializer_list<QWidget*> widgets, bool stretch) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    for (QWidget* w : widgets)
        row->addWidget(w);
    if (stretch)
        row->addStretch(1);
    return row;
}

QPushButton* speedButton(const char* name, const QIcon& icon, const QString& hint) {
    auto* button = named(new QPushButton, name);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(hint);
    button->setFixedWidth(34);
    return button;
}

// Line `line` of built-in table 0, copied into a QString; the caller must pass a line that table
// has.
QString builtInText(int line) {
    return QString::fromStdU16String(std::u16string(core::builtInLines(0)[line]));
}

void setColumnCaption(QTreeView* view, int column, const QString& text) {
    view->model()->setHeaderData(column, Qt::Horizontal, text);
}

// The group keeps 166 pixels less the shortfall but never drops below its own minimum size hint,
// and that floor is itself capped at 166. With a hint of 80: shortfall 50 gives 116, shortfall 120
// gives 80, and a negative shortfall gives 166.
void fitListsGroup(QGroupBox* group, int shortfall) {
    const int least = std::min(group->minimumSizeHint().height(), kListsGroupHeight);
    group->setFixedHeight(std::max(kListsGroupHeight - std::max(shortfall, 0), least));
}

} // namespace qm::ui
