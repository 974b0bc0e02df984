#pragma once

#include "notifier/core/accounts.h"
#include "notifier/core/imap_directory.h"

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace qm::ui {

// The account editor's controls on the mail tab; the window owns them.
struct AccountEditorControls {
    QComboBox* domainCombo = nullptr;
    QLineEdit* webMailUrlEdit = nullptr;
    QLineEdit* loginEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* imapHostEdit = nullptr;
    QSpinBox* imapPortSpin = nullptr;
};

// Gives the controls their behaviour: the domain box editable with completion, unsorted, 23
// rows, typing never adding an item (the items must stay the directory's entries, index for
// index); the password masked; the port 0 to 99999, step 1, at 993.
void setUpAccountEditor(const AccountEditorControls& controls);

// The controls' texts as the user left them.
core::AccountForm readAccountEditor(const AccountEditorControls& controls);

// Shows an account in the controls.
void showInAccountEditor(const AccountEditorControls& controls, const core::AccountForm& editor);

// The items of `domainCombo`: the directory's domains in its order. The text typed in the
// box stays.
void fillDomainCombo(QComboBox* combo, const core::ImapList& directory);

// `applyDirectoryEntry`, for the box's activated(index): fills the host and port from the
// chosen entry; the box shows the chosen domain itself. False when no entry was chosen.
bool applyDirectoryEntry(const AccountEditorControls& controls, const core::ImapList& directory,
                         int index);

} // namespace qm::ui
