#include "notifier/ui/account_editor.h"

#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSpinBox>

namespace qm::ui {

void SetUpAccountEditor(const AccountEditorControls& c) {
    c.Combo_PNDomain->setEditable(true);
    c.Combo_PNDomain->setInsertPolicy(QComboBox::NoInsert);
    c.Combo_PNDomain->setMaxVisibleItems(23);
    if (QCompleter* completer = c.Combo_PNDomain->completer()) {
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setCompletionMode(QCompleter::InlineCompletion);
    }
    c.PasswordEdit_PNParol->setEchoMode(QLineEdit::Password);
    c.Spin_PNPortIMAP->setRange(core::kSpinPortMin, core::kSpinPortMax);
    c.Spin_PNPortIMAP->setSingleStep(1);
    c.Spin_PNPortIMAP->setValue(core::kDefaultImapPort);
}

core::EmEditor ReadAccountEditor(const AccountEditorControls& c) {
    return {.Domain = c.Combo_PNDomain->currentText().toStdU16String(),
            .UrlVhod = c.Edit_UrlVhod->text().toStdU16String(),
            .Login = c.Edit_PNLogin->text().toStdU16String(),
            .Parol = c.PasswordEdit_PNParol->text().toStdU16String(),
            .HostIMAP = c.Edit_PNHostIMAP->text().toStdU16String(),
            .PortIMAP = c.Spin_PNPortIMAP->value()};
}

namespace {

// Filled in from the list, a field shows the start of its text, as a person reads it, even when
// the whole does not fit.
void ShowFromStart(QLineEdit* edit, const std::u16string& text) {
    edit->setText(QString::fromStdU16String(text));
    edit->setCursorPosition(0);
}

} // namespace

void ShowInAccountEditor(const AccountEditorControls& c, const core::EmEditor& editor) {
    c.Combo_PNDomain->setEditText(QString::fromStdU16String(editor.Domain));
    if (QLineEdit* domain = c.Combo_PNDomain->lineEdit())
        domain->setCursorPosition(0);
    ShowFromStart(c.Edit_UrlVhod, editor.UrlVhod);
    ShowFromStart(c.Edit_PNLogin, editor.Login);
    c.PasswordEdit_PNParol->setText(QString::fromStdU16String(editor.Parol));
    ShowFromStart(c.Edit_PNHostIMAP, editor.HostIMAP);
    c.Spin_PNPortIMAP->setValue(editor.PortIMAP);
}

void FillDomainCombo(QComboBox* combo, const core::ImapList& directory) {
    const QString typed = combo->currentText();
    combo->clear();
    for (const auto& entry : directory)
        combo->addItem(QString::fromStdU16String(entry->Url));
    combo->setEditText(typed);
}

bool Combo_PNDomainCloseUp(const AccountEditorControls& c, const core::ImapList& directory,
                           int index) {
    const auto choice = core::ChosenImapServer(directory, index);
    if (!choice)
        return false;
    ShowFromStart(c.Edit_PNHostIMAP, choice->host);
    c.Spin_PNPortIMAP->setValue(choice->port);
    return true;
}

} // namespace qm::ui
