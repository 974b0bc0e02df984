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

void MainWindow::loadState() {
    if (!environment_.protection)
        return;
    const std::string file = stateFilePath().toStdString();
    core::sweepUnfinishedSaves(file);
    std::string version;
    const auto outcome = core::loadStateFile(state_, file, *environment_.protection, &version);
    accountsModel_->reload(); // the list view learns the accounts read
    // Either file stays as it is until the first save sets it aside; no language table has a
    // line for another version, so its text is a fixed Russian one like the damaged file's.
    if (outcome == core::LoadOutcome::Damaged)
        showMessage(QString::fromStdU16String(core::kStateFileDamagedText), true);
    else if (outcome == core::LoadOutcome::UnknownVersion)
        showMessage(QString::fromStdU16String(core::stateFileOtherVersionText(version)), true);
}

bool MainWindow::saveState(bool reportFailure) {
    if (!environment_.protection)
        return false;
    const core::SaveResult result =
        core::saveStateFile(state_, stateFilePath().toStdString(), *environment_.protection);
    const bool failed = result.status == core::SaveResult::Status::Failed;
    if (failed && reportFailure)
        QMessageBox::critical(this, QStringLiteral("Quorva Mail"),
                              QString::fromStdU16String(result.error));
    return !failed;
}

void MainWindow::takeSecurityOptions() {
    core::Options& o = state_.options;
    o.startupPasswordRequired = startupPasswordRequiredCheckBox->isChecked();
    o.securityOff = securityOffCheckBox->isChecked();
    o.foreignWeekRule = foreignWeekRuleCheckBox->isChecked();

    const core::StartupPasswordChange change =
        core::takeStartupPasswordField(startupPasswordEdit->text().toStdU16String());
    switch (change.kind) {
    case core::StartupPasswordChange::Kind::Keep:
        return;
    case core::StartupPasswordChange::Kind::Remove:
        o.storedStartupPassword.clear();
        startupPasswordEdit->clear();
        return;
    case core::StartupPasswordChange::Kind::Set: {
        const std::u16string hashed = core::hashStartupPassword(change.password);
        if (hashed.empty())
            return; // no random salt to be had: keep what was there rather than store it weakly
        o.storedStartupPassword = hashed;
        startupPasswordEdit->setText(QString::fromStdU16String(core::startupPasswordFieldText(o)));
        return;
    }
    }
}

QString MainWindow::askStartupPassword() {
    playClickSound();
    return passwordDialog(this, passwordDialogCaption, passwordDialogLabel, texts());
}

} // namespace qm::ui
