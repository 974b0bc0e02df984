#pragma once

// Small makers of the controls the window's pages share.

#include <QIcon>
#include <QString>
#include <QStringList>
#include <initializer_list>

class QGroupBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeView;
class QWidget;

namespace qm::ui {

inline constexpr int kFileNameLimit = 299;
// The letters and the messages groups, on a roomy screen.
inline constexpr int kListsGroupHeight = 166;

template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QSpinBox* makeSpinBox(const char* name, int min, int max);
QLineEdit* makeLineEdit(const char* name, int maxLength);
// A list view with its column captions; the models come with the lists they show.
QTreeView* listView(const char* name, const QStringList& columns);
QHBoxLayout* makeRow(std::initializer_list<QWidget*> widgets, bool stretch = true);
// A speed button: our picture, no text, its hint from the language table.
QPushButton* speedButton(const char* name, const QIcon& icon, const QString& hint);
// The Russian text a control shows until a language table is applied.
QString builtInText(int line);
// A list view's column caption, as its model keeps it.
void setColumnCaption(QTreeView* view, int column, const QString& text);
// A list group gives up height down to what shows its caption and a couple of rows.
void fitListsGroup(QGroupBox* group, int shortfall);

} // namespace qm::ui
