#include "notifier/ui/automation_probe.h"
#include "platform/install_record.h"
#include "setup/core/payload.h"
#include "setup/payload_block.h"
#include "setup/ui/setup_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <cstdio>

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

    // Nothing is written before the payload is known whole.
    const auto block = qm::setup::ownPayloadBlock();
    const qm::setup::TableReading reading = qm::setup::readPayloadTable(block);
    const QString self = QCoreApplication::applicationFilePath();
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
        QSettings(
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("QuorvaMail.ini")),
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
