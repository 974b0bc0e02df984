#include "notifier/ui/automation_probe.h"
#include "platform/registry.h"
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

bool Flag(const char* name, bool fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value != QLatin1String("0");
}

// QM_SETUP_UNATTENDED=<parent folder>: walk the wizard by itself, pressing what a user would
// press with the choices given in QM_SETUP_MENU, QM_SETUP_DESKTOP, QM_SETUP_LANGUAGE (0, 1, 2)
// and QM_SETUP_START. Used by the tests and for scripted installs.
void RunUnattended(qm::ui::TAForm1& form, const QString& parent) {
    form.Button_NextClick();
    form.Check2->setChecked(true);
    form.Button_NextClick();
    form.OpenFolder(parent);
    form.Button_NextClick();
    form.Check4->setChecked(Flag("QM_SETUP_MENU", true));
    form.Button_NextClick();
    form.Check5->setChecked(Flag("QM_SETUP_DESKTOP", true));
    form.Button_NextClick();
    if (form.NomerStr != 5) {
        QCoreApplication::exit(2); // the install failed and said why
        return;
    }
    const int language = qEnvironmentVariableIntValue("QM_SETUP_LANGUAGE");
    (language == 1   ? form.Vbir_lang_bel
     : language == 2 ? form.Vbir_lang_ukr
                     : form.Vbir_lang_rus)
        ->setChecked(true);
    form.Check6->setChecked(Flag("QM_SETUP_START", true));
    form.Button_NextClick();
    if (form.isVisible() || !form.Failure().isEmpty())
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
    const auto block = qm::setup::OwnPayloadBlock();
    const qm::setup::TableReading reading = qm::setup::ReadPayloadTable(block);
    const QString self = QCoreApplication::applicationFilePath();
    const std::optional<std::string> damage =
        reading.ok ? qm::setup::CheckPayload(QFile::encodeName(self).toStdString(), reading.table)
                   : std::optional<std::string>("the payload table cannot be read");
    if (damage) {
        std::fprintf(stderr, "Setup: %s\n", damage->c_str());
        tell(QStringLiteral("Файл установки повреждён или неполон, установка невозможна. "
                            "Загрузите установочный файл заново."));
        return 1;
    }

    qm::platform::Registry registry;
    // QM_SETUP_NO_LAUNCH=1: print the page and the program instead of opening them.
    const bool noLaunch = Flag("QM_SETUP_NO_LAUNCH", false);
    qm::ui::SetupEnvironment environment;
    environment.installerPath = self;
    environment.table = reading.table;
    environment.registry = &registry;
    environment.systemDrive = QDir::homePath();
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

    qm::ui::TAForm1 AForm1(std::move(environment));
    AForm1.show();
    qm::ui::StartAutomationProbe();
    if (!unattended.isEmpty())
        QTimer::singleShot(0, &AForm1,
                           [&AForm1, unattended] { RunUnattended(AForm1, unattended); });
    return app.exec();
}
