/*
 * Builds the notifier's modal dialogs: the notice and yes/no message boxes, the open-file dialog
 * and the start-up password question. Each dialog is made on the stack, given an object name,
 * handed to DialogTexts to put Russian texts on its buttons and labels when it is in Russian mode,
 * and run with exec; the caller gets back a plain result. In the other mode dress leaves the
 * toolkit's own texts in place.
 */
#include "notifier/ui/dialogs.h"

#include "platform/sound.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace qm::ui {
namespace {

using core::ResourceString;

// A warning plays the exclamation sound, anything else the asterisk, always before the box
// appears.
void sound(bool warning) {
    platform::beep(warning ? platform::BeepKind::Exclamation : platform::BeepKind::Asterisk);
}

// The standard buttons our dialogs use and the resource string each shows in Russian.
constexpr std::pair<QDialogButtonBox::StandardButton, ResourceString> kButtons[] = {
    {QDialogButtonBox::Ok, ResourceString::ButtonOk},
    {QDialogButtonBox::Cancel, ResourceString::ButtonCancel},
    {QDialogButtonBox::Yes, ResourceString::ButtonYes},
    {QDialogButtonBox::No, ResourceString::ButtonNo},
    {QDialogButtonBox::Open, ResourceString::ButtonOpen},
    {QDialogButtonBox::Save, ResourceString::ButtonSave},
    {QDialogButtonBox::Close, ResourceString::ButtonClose},
    {QDialogButtonBox::Help, ResourceString::ButtonHelp},
    {QDialogButtonBox::Abort, ResourceString::ButtonAbort},
    {QDialogButtonBox::Retry, ResourceString::ButtonRetry},
    {QDialogButtonBox::Ignore, ResourceString::ButtonIgnore},
    {QDialogButtonBox::YesToAll, ResourceString::ButtonYesToAll},
    {QDialogButtonBox::NoToAll, ResourceString::ButtonNoToAll},
};

} // namespace

QString DialogTexts::russianText(ResourceString key) const {
    // The resource string is copied into a UTF-16 string and then a QString; outside Russian mode
    // the result is empty.
    return russian_ ? QString::fromStdU16String(std::u16string(core::russianResourceString(key)))
                    : QString();
}

void DialogTexts::dress(QMessageBox& box) const {
    if (!russian_)
        return;
    // The message box's standard button values match the button box's, so one table serves both;
    // buttons a box does not have come back null and are skipped.
    for (const auto& [button, key] : kButtons)
        if (QAbstractButton* b = box.button(static_cast<QMessageBox::StandardButton>(button)))
            b->setText(russianText(key));
}

void DialogTexts::dress(QDialogButtonBox& buttons) const {
    if (!russian_)
        return;
    for (const auto& [button, key] : kButtons)
        if (QPushButton* b = buttons.button(button))
            b->setText(russianText(key));
}

void DialogTexts::dress(QFileDialog& dialog) const {
    if (!russian_)
        return;
    // The accept button gets the Open text because this dialog is only used to open files.
    dialog.setLabelText(QFileDialog::LookIn, russianText(ResourceString::DialogLookIn));
    dialog.setLabelText(QFileDialog::FileName, russianText(ResourceString::DialogFileName));
    dialog.setLabelText(QFileDialog::FileType, russianText(ResourceString::DialogFileType));
    dialog.setLabelText(QFileDialog::Accept, russianText(ResourceString::ButtonOpen));
    dialog.setLabelText(QFileDialog::Reject, russianText(ResourceString::ButtonCancel));
}

void playClickSound() {
    platform::beep(platform::BeepKind::Asterisk);
}

QString paddedMessage(const QString& text) {
    // Fifteen spaces go on each side of the text, which widens the box around a short message.
    const QString pad(15, QLatin1Char(' '));
    return pad + text + pad;
}

void showNotice(QWidget* parent, const QString& caption, const QString& text, bool warning,
                const DialogTexts& texts) {
    sound(warning);
    // A notice has only an OK button, so its result is not read.
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, caption,
                    paddedMessage(text), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("showNotice"));
    box.setTextFormat(Qt::PlainText); // messages carry language lines, names and paths
    texts.dress(box);
    box.exec();
}

bool askYesNo(QWidget* parent, const QString& caption, const QString& text, bool warning,
              const DialogTexts& texts) {
    sound(warning);
    QMessageBox box(QMessageBox::Question, caption, paddedMessage(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("askYesNo"));
    box.setTextFormat(Qt::PlainText);
    // Yes is the default, so Enter answers Yes; true comes back only when the Yes button was the
    // one clicked, and any other close counts as No.
    box.setDefaultButton(QMessageBox::Yes);
    texts.dress(box);
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

QString chooseExistingFile(QWidget* parent, const FileChoice& choice, const DialogTexts& texts) {
    QFileDialog dialog(parent, choice.title, choice.folder);
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    // The toolkit's own dialog is used because setLabelText and the button texts from dress only
    // show there.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(choice.filters);
    if (!choice.fileName.isEmpty())
        dialog.selectFile(choice.fileName);
    texts.dress(dialog);
    // Cancelling, or accepting with nothing selected, returns an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString passwordDialog(QWidget* parent, const QString& caption, const QString& label,
                       const DialogTexts& texts) {
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PasswordDialog"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(label);
    // The first label child is the prompt; plain text keeps a language line from being read as
    // markup.
    if (auto* field = dialog.findChild<QLabel*>())
        field->setTextFormat(Qt::PlainText); // a language line
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(QString());
    if (texts.isRussian()) {
        dialog.setOkButtonText(texts.russianText(core::ResourceString::ButtonOk));
        dialog.setCancelButtonText(texts.russianText(core::ResourceString::ButtonCancel));
    }
    // The exec result is ignored: the typed text is returned even when the dialog was cancelled.
    dialog.exec();
    return dialog.textValue();
}

} // namespace qm::ui
