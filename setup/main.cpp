#include "notifier/ui/automation_probe.h"
#include "platform/fd_io.h"
#include "platform/install_record.h"
#include "platform/unique_fd.h"
#include "setup/core/payload.h"
#include "setup/ui/setup_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>

namespace {

bool flag(const char* name, bool fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value != QLatin1String("0");
}

// QM_SETUP_UNATTENDED=<parent folder>: walk the wizard by itself, pressing what a user would
// press with the choices given in QM_SETUP_MENU, QM_SETUP_DESKTOP, QM_SETUP_LANGUAGE (0, 1, 2)
// and QM_SETUP_START. Used by the tests and for scripted installs.
void runUnattended(qm::ui::SetupWizard& form, const QString& parent) {
    form.onNextClicked();
    form.acceptLicenseCheckBox->setChecked(true);
    form.onNextClicked();
    form.openFolder(parent);
    // The folder given is the one installed into, or none: never another one.
    if (form.directory() != QDir::cleanPath(QDir(parent).absolutePath())) {
        std::fprintf(stderr, "Setup: the folder %s cannot be opened\n",
                     parent.toUtf8().constData());
        QCoreApplication::exit(2);
        return;
    }
    form.onNextClicked();
    form.startMenuCheckBox->setChecked(flag("QM_SETUP_MENU", true));
    form.onNextClicked();
    form.desktopIconCheckBox->setChecked(flag("QM_SETUP_DESKTOP", true));
    form.onNextClicked();
    if (form.currentPageIndex != 5) {
        QCoreApplication::exit(2); // the install failed and said why
        return;
    }
    const int language = qEnvironmentVariableIntValue("QM_SETUP_LANGUAGE");
    (language == 1   ? form.belarusianRadio
     : language == 2 ? form.ukrainianRadio
                     : form.russianRadio)
        ->setChecked(true);
    form.launchNotifierCheckBox->setChecked(flag("QM_SETUP_START", true));
    form.onNextClicked();
    if (form.isVisible() || !form.failure().isEmpty())
        QCoreApplication::exit(2); // the install or the finish did not get through
}

// The payload table of the installer file, read where the launcher that started this wizard
// found it (QM_SETUP_BLOCK_AT).
qm::setup::TableReading installerTable(const QString& installer, const QString& blockAt) {
    bool number = false;
    const qulonglong at = blockAt.toULongLong(&number);
    std::array<std::uint8_t, qm::setup::kBlockSize> block{};
    const qm::platform::UniqueFd fd(
        ::open(QFile::encodeName(installer).constData(), O_RDONLY | O_CLOEXEC));
    if (!number || !fd ||
        !qm::platform::readAllAt(fd.get(), block.data(), block.size(), static_cast<off_t>(at)))
        return {};
    return qm::setup::readPayloadTable(block);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Setup"));
    const QString unattended = qEnvironmentVariable("QM_SETUP_UNATTENDED");
    const auto tell = [&unattended](const QString& text) {
        if (unattended.isEmpty())
            QMessageBox::critical(nullptr, QStringLiteral("Внимание"), text);
        else
            std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    };

    // Started by Setup's launcher, which names its own file and where its table stands there;
    // the programs this wizard starts need neither.
    const QString self = qEnvironmentVariable("QM_SETUP_INSTALLER");
    const qm::setup::TableReading reading =
        installerTable(self, qEnvironmentVariable("QM_SETUP_BLOCK_AT"));
    qunsetenv("QM_SETUP_INSTALLER");
    qunsetenv("QM_SETUP_BLOCK_AT");
    // Nothing is written before the payload is known whole.
    const std::optional<std::string> damage =
        reading.ok ? qm::setup::checkPayload(QFile::encodeName(self).toStdString(), reading.table)
                   : std::optional<std::string>("the payload table cannot be read");
    if (damage) {
        std::fprintf(stderr, "Setup: %s\n", damage->c_str());
        tell(QStringLiteral("Файл установки повреждён или неполон, установка невозможна. "
                            "Загрузите установочный файл заново."));
        return 1;
    }

    qm::platform::InstallRecords records;
    // QM_SETUP_NO_LAUNCH=1: print the page and the program instead of opening them.
    const bool noLaunch = flag("QM_SETUP_NO_LAUNCH", false);
    qm::ui::SetupEnvironment environment;
    environment.installerPath = self;
    environment.table = reading.table;
    environment.records = &records;
    environment.homeFolder = QDir::homePath();
    environment.webHost =
        QSettings(QFileInfo(self).dir().filePath(QStringLiteral("QuorvaMail.ini")),
                  QSettings::IniFormat)
            .value(QStringLiteral("WebHost"), QStringLiteral("quorva-mail.github.io"))
            .toString()
            .trimmed();
    environment.openPage = [noLaunch](const QUrl& page) {
        if (noLaunch)
            std::printf("open %s\n", page.toString().toUtf8().constData());
        else
            QDesktopServices::openUrl(page);
    };
    environment.startProgram = [noLaunch](const QString& program, const QString& folder) {
        if (noLaunch)
            std::printf("start %s in %s\n", program.toUtf8().constData(),
                        folder.toUtf8().constData());
        else
            QProcess::startDetached(program, {}, folder);
    };
    environment.endApplication = [] { QCoreApplication::exit(0); };
    if (!unattended.isEmpty())
        environment.showFailure = tell;

    qm::ui::SetupWizard wizard(std::move(environment));
    wizard.show();
    qm::ui::startAutomationProbe();
    if (!unattended.isEmpty())
        QTimer::singleShot(0, &wizard,
                           [&wizard, unattended] { runUnattended(wizard, unattended); });
    return app.exec();
}
