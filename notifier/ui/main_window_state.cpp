// Reading and writing the state file, and the options that guard the start.
#include "notifier/core/password_hash.h"
#include "notifier/core/state_file.h"
#include "notifier/core/text.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>

namespace qm::ui {

QString TAAForm1::PasswordPlaceholder() {
    // Stands for a stored password in the masked field; never the password or its hash.
    return QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022");
}

void TAAForm1::LoadState() {
    if (!environment_.protection)
        return;
    const auto outcome =
        core::ZagruzSost(state_, StateFilePath().toStdString(), *environment_.protection);
    if (outcome == core::LoadOutcome::Damaged)
        SoobVnimanie(this, QString::fromStdU16String(state_.MessageCaption),
                     QString::fromStdU16String(core::kStateFileDamagedText), true);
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

    const QString typed = Edit_PassZapusk->text();
    if (!o.Edit_PassZapusk.empty() && typed == PasswordPlaceholder())
        return;
    const std::u16string password = core::Trimmed(typed.toStdU16String());
    if (password.empty()) {
        o.Edit_PassZapusk.clear();
        Edit_PassZapusk->clear();
        return;
    }
    const std::u16string hashed =
        core::HashStartupPassword(password.substr(0, core::kStartupPasswordLimit));
    if (hashed.empty())
        return; // no random salt to be had: keep what was there rather than store it weakly
    o.Edit_PassZapusk = hashed;
    Edit_PassZapusk->setText(PasswordPlaceholder());
}

} // namespace qm::ui
