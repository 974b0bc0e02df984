// Reading and writing the state file.
#include "notifier/core/state_file.h"
#include "notifier/ui/mail_page.h"
#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QDir>
#include <QMessageBox>

namespace qm::ui {
namespace {

std::string stateFilePath(const StartupEnvironment& environment) {
    return QDir(environment.programDir).filePath(QStringLiteral("Posl.kvd")).toStdString();
}

} // namespace

void MainWindow::loadState() {
    if (!environment_.protection)
        return;
    const std::string file = stateFilePath(environment_);
    core::sweepUnfinishedSaves(file);
    std::string version;
    const auto outcome = core::loadStateFile(state_, file, *environment_.protection, &version);
    mailPage_->reloadAccounts(); // the list view learns the accounts read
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
        core::saveStateFile(state_, stateFilePath(environment_), *environment_.protection);
    const bool failed = result.status == core::SaveResult::Status::Failed;
    if (failed && reportFailure)
        QMessageBox::critical(this, QStringLiteral("Quorva Mail"),
                              QString::fromStdU16String(result.error));
    return !failed;
}

} // namespace qm::ui
