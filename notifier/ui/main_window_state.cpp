// Reading and writing the state file, and the options that guard the start.
#include "notifier/core/password_hash.h"
#include "notifier/core/startup_gate.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "notifier/ui/accounts_model.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

namespace qm::ui {

void TAAForm1::LoadState() {
    if (!environment_.protection)
        return;
    const std::string file = StateFilePath().toStdString();
    core::SweepUnfinishedSaves(file);
    std::string version;
    const auto outcome = core::ZagruzSost(state_, file, *environment_.protection, &version);
    accountsModel_->Reload(); // the list view learns the accounts read
    // Either file stays as it is until the first save sets it aside; no language table has a
    // line for another version, so its text is a fixed Russian one like the damaged file's.
    if (outcome == core::LoadOutcome::Damaged)
        Soob(QString::fromStdU16String(core::kStateFileDamagedText), true);
    else if (outcome == core::LoadOutcome::UnknownVersion)
        Soob(QString::fromStdU16String(core::StateFileOtherVersionText(version)), true);
}

bool TAAForm1::SaveState(bool reportFailure) {
    if (!environment_.protection)
        return false;
    const core::SaveResult result =
        core::SohranSost(state_, StateFilePath().toStdString(), *environment_.protection);
    const bool failed = result.status == core::SaveResult::Status::Failed;
    if (failed && reportFailure)
        QMessageBox::critical(this, QStringLiteral("Quorva Mail"),
                              QString::fromStdU16String(result.error));
    return !failed;
}

void TAAForm1::TakeSecurityOptions() {
    core::Options& o = state_.options;
    o.Check_ZapuskPass = Check_ZapuskPass->isChecked();
    o.Check_OtklSystBezop = Check_OtklSystBezop->isChecked();
    o.Check_VklSystBezop = Check_VklSystBezop->isChecked();

    const core::PassZapuskChange change =
        core::TakePassZapuskField(Edit_PassZapusk->text().toStdU16String());
    switch (change.kind) {
    case core::PassZapuskChange::Kind::Keep:
        return;
    case core::PassZapuskChange::Kind::Remove:
        o.Edit_PassZapusk.clear();
        Edit_PassZapusk->clear();
        return;
    case core::PassZapuskChange::Kind::Set: {
        const std::u16string hashed = core::HashStartupPassword(change.password);
        if (hashed.empty())
            return; // no random salt to be had: keep what was there rather than store it weakly
        o.Edit_PassZapusk = hashed;
        Edit_PassZapusk->setText(QString::fromStdU16String(core::PassZapuskFieldText(o)));
        return;
    }
    }
}

QString TAAForm1::AskStartupPassword() {
    ZvukKlik();
    return PasswordDialog(this, PasswordDialogCaption, PasswordDialogField, Texts());
}

} // namespace qm::ui
