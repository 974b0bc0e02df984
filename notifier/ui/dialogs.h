#pragma once

#include <QString>

class QWidget;

namespace qm::ui {

// The acknowledgement sound of most buttons.
void ZvukKlik();

// The notifier's message box: the text padded with 15 spaces on both sides, the message caption,
// an OK button; the exclamation sound before a warning, the asterisk sound otherwise.
void SoobVnimanie(QWidget* parent, const QString& caption, const QString& text, bool warning);

// The same box as a question with Yes and No; true when the user answers Yes.
bool VoprosDaNet(QWidget* parent, const QString& caption, const QString& text, bool warning);

// The start-up password question: a masked field, cleared. Returns the text typed, however the
// dialog was closed.
QString PasswordDialog(QWidget* parent, const QString& caption, const QString& label);

// The padded form both boxes show.
QString PaddedMessage(const QString& text);

} // namespace qm::ui
