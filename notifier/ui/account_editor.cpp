/*
 * Connects the account editor's Qt controls to core::AccountForm. setUpAccountEditor configures
 * the controls once, and readAccountEditor and showInAccountEditor copy a form out of and into
 * them as UTF-16 text. fillDomainCombo and applyDirectoryEntry keep the domain box in step with an
 * ImapList, whose entries must sit at the box's indexes so that an activated index picks the
 * matching server.
 */
#include "notifier/ui/account_editor.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSpinBox>

namespace qm::ui {

void setUpAccountEditor(const AccountEditorControls& c) {
    c.domainCombo->setEditable(true);
    c.domainCombo->setInsertPolicy(QComboBox::NoInsert);
    c.domainCombo->setMaxVisibleItems(23);
    // The completer is asked for only after the box was made editable, and the null check covers a
    // box that has none.
    if (QCompleter* completer = c.domainCombo->completer()) {
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::InlineCompletion);
    }
    c.passwordEdit->setEchoMode(QLineEdit::Password);
    c.imapPortSpin->setRange(core::kPortFieldMin, core::kPortFieldMax);
    c.imapPortSpin->setSingleStep(1);
    c.imapPortSpin->setValue(core::kDefaultImapPort);
}

core::AccountForm readAccountEditor(const AccountEditorControls& c) {
    return {.domain = c.domainCombo->currentText().toStdU16String(),
            .webMailUrl = c.webMailUrlEdit->text().toStdU16String(),
            .login = c.loginEdit->text().toStdU16String(),
            .password = c.passwordEdit->text().toStdU16String(),
            .imapHost = c.imapHostEdit->text().toStdU16String(),
            .imapPort = c.imapPortSpin->value()};
}

namespace {

// Filled in from the list, a field shows the start of its text, as a person reads it, even when
// the whole does not fit.
void showFromStart(QLineEdit* edit, const std::u16string& text) {
    edit->setText(QString::fromStdU16String(text));
    edit->setCursorPosition(0);
}

} // namespace

void showInAccountEditor(const AccountEditorControls& c, const core::AccountForm& editor) {
    c.domainCombo->setEditText(QString::fromStdU16String(editor.domain));
    // Setting the edit text leaves the cursor at its end, so the cursor is put back at 0 to show
    // the start, as the other fields do.
    if (QLineEdit* domain = c.domainCombo->lineEdit())
        domain->setCursorPosition(0);
    showFromStart(c.webMailUrlEdit, editor.webMailUrl);
    showFromStart(c.loginEdit, editor.login);
    // The masked password is set without moving the cursor to its start, unlike the other fields.
    c.passwordEdit->setText(QString::fromStdU16String(editor.password));
    showFromStart(c.imapHostEdit, editor.imapHost);
    c.imapPortSpin->setValue(editor.imapPort);
}

void fillDomainCombo(QComboBox* combo, const core::ImapList& directory) {
    const QString typed = combo->currentText();
    // Clearing an editable box also empties its edit text, so the typed text is saved first and
    // put back after the items are added.
    combo->clear();
    for (const auto& entry : directory)
        combo->addItem(QString::fromStdU16String(entry->domain));
    combo->setEditText(typed);
}

bool applyDirectoryEntry(const AccountEditorControls& c, const core::ImapList& directory,
                         int index) {
    const auto choice = core::chosenImapServer(directory, index);
    // When no server is chosen, the host and port keep whatever the user had in them.
    if (!choice)
        return false;
    showFromStart(c.imapHostEdit, choice->host);
    c.imapPortSpin->setValue(choice->port);
    return true;
}

} // namespace qm::ui
