#pragma once

#include "notifier/core/resource_strings.h"

#include <QString>
#include <QStringList>

class QDialogButtonBox;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace qm::ui {

// Which texts our standard buttons and dialogs show: the Russian resource strings while a
// built-in language table is in force, the toolkit's own while a language file is. The window
// owns one and hands it to every dialog it opens.
class DialogTexts {
public:
    explicit DialogTexts(bool russian = true) : russian_(russian) {}
    bool isRussian() const { return russian_; }
    void setRussian(bool russian) { russian_ = russian; }

    // The Russian text of a key, or an empty text when the toolkit's own is to stay.
    QString russianText(core::ResourceString key) const;

    void dress(QMessageBox& box) const;
    void dress(QDialogButtonBox& buttons) const;
    void dress(QFileDialog& dialog) const;

private:
    bool russian_ = true;
};

// The acknowledgement sound of most buttons.
void playClickSound();

// The notifier's message box: the text padded with 15 spaces on both sides, the message caption,
// an OK button; the exclamation sound before a warning, the asterisk sound otherwise.
void showNotice(QWidget* parent, const QString& caption, const QString& text, bool warning,
                const DialogTexts& texts = DialogTexts());

// The same box as a question with Yes and No; true when the user answers Yes.
bool askYesNo(QWidget* parent, const QString& caption, const QString& text, bool warning,
              const DialogTexts& texts = DialogTexts());

// What an open-file dialog is asked to show.
struct FileChoice {
    QString title;
    QStringList filters; // "Name (*.ext)"
    QString folder;
    QString fileName;
};

// Our own open-file dialog (not the desktop's, so it wears the skin and the button texts).
// Returns the chosen file, or an empty text when the user cancelled.
QString chooseExistingFile(QWidget* parent, const FileChoice& choice, const DialogTexts& texts);

// The start-up password question: a masked field, cleared. Returns the text typed, however the
// dialog was closed.
QString passwordDialog(QWidget* parent, const QString& caption, const QString& label,
                       const DialogTexts& texts = DialogTexts());

// The padded form both boxes show.
QString paddedMessage(const QString& text);

} // namespace qm::ui
