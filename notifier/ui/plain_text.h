#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace qm::ui {

// Texts from language files and servers are shown as written: a label or a tool tip left to
// itself takes any text that looks like HTML for markup (headings, pictures, links).

// The label shows `text` as plain text from now on.
void setPlainLabelText(QLabel* label, const QString& text);

// The widget's tool tip is `text`, shown as plain text whenever it pops up; toolTip() keeps the
// text itself.
void setPlainToolTip(QWidget* widget, const QString& text);

} // namespace qm::ui
