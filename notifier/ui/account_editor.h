#pragma once

#include "notifier/core/accounts.h"
#include "notifier/core/imap_directory.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace qm::ui {

// The account editor's controls on the mail tab; the window owns them.
struct AccountEditorControls {
    QComboBox* Combo_PNDomain = nullptr;
    QLineEdit* Edit_UrlVhod = nullptr;
    QLineEdit* Edit_PNLogin = nullptr;
    QLineEdit* PasswordEdit_PNParol = nullptr;
    QLineEdit* Edit_PNHostIMAP = nullptr;
    QSpinBox* Spin_PNPortIMAP = nullptr;
};

// Gives the controls their behaviour: the domain box editable with completion, unsorted, 23
// rows, typing never adding an item (the items must stay the directory's entries, index for
// index); the password masked; the port 0 to 99999, step 1, at 993.
void SetUpAccountEditor(const AccountEditorControls& controls);

// The controls' texts as the user left them.
core::EmEditor ReadAccountEditor(const AccountEditorControls& controls);

// `ListView_EmClick`: shows an account in the controls.
void ShowInAccountEditor(const AccountEditorControls& controls, const core::EmEditor& editor);

// The items of `Combo_PNDomain`: the directory's domains in its order. The text typed in the
// box stays.
void FillDomainCombo(QComboBox* combo, const core::ImapList& directory);

// `Combo_PNDomainCloseUp`, for the box's activated(index): fills the host and port from the
// chosen entry; the box shows the chosen domain itself. False when no entry was chosen.
bool Combo_PNDomainCloseUp(const AccountEditorControls& controls, const core::ImapList& directory,
                           int index);

} // namespace qm::ui
