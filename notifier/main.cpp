#include "notifier/ui/automation_probe.h"
#include "notifier/ui/check_scheduler.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/settings.h"
#include "platform/data_protection.h"
#include "platform/desktop_notifications.h"
#include "platform/session_platform.h"
#include "platform/single_instance.h"
#include "platform/sleep_watch.h"
#include "platform/sound.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// QM_SCREENSHOT=<file.png>: once the window has painted, save its picture there and end. Used to
// show the window in the documentation without a person at the screen.
void screenshotOnRequest(QWidget& window) {
    const QString path = qEnvironmentVariable("QM_SCREENSHOT");
    if (path.isEmpty())
        return;
    QTimer::singleShot(800, &window, [&window, path] {
        const bool saved = window.grab().save(path, "PNG");
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace

int main(int argc, char** argv) {
    // In a Wayland session the alert could not be placed: go to XWayland when there is one.
    if (const auto platform =
            qm::platform::qtPlatformFor(qm::platform::currentSessionEnvironment()))
        qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorva Mail"));
    // The window hides to the tray and message boxes may be the only window left; the program
    // ends through its exit routine, never because a window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QCoreApplication::applicationDirPath();
    // One copy per user and program folder: a later start shows the running copy's window and
    // ends before it reads the state file or asks the keyring.
    auto outcome = qm::platform::SingleInstance::Outcome::Unchecked;
    const auto instance = qm::platform::SingleInstance::claim(programDir, outcome);
    if (outcome == qm::platform::SingleInstance::Outcome::HandedOver)
        return 0;
    if (outcome == qm::platform::SingleInstance::Outcome::Busy) {
        std::fputs("Quorva Mail: another copy runs from this folder but does not answer; this "
                   "start ends.\n",
                   stderr);
        return 1;
    }
    qm::platform::useCarriedSoundDrivers(QFile::encodeName(programDir).toStdString());
    // The keyring may put up a prompt: asked now, on a thread of its own, so the prompt shows
    // while the program starts and the window never waits on it.
    auto protection = qm::platform::DataProtection::forCurrentUser();
    protection.startFetchingKey();
    qm::ui::StartupEnvironment environment;
    environment.programDir = programDir;
    environment.protection = &protection;
    environment.executablePath = QCoreApplication::applicationFilePath();
    environment.settings = qm::ui::loadProgramSettings(
        QDir(programDir).filePath(QLatin1String(qm::ui::kSettingsFileName)));
    // On Wayland itself the desktop places its notifications; a window of ours would land
    // wherever the compositor puts ordinary windows.
    std::unique_ptr<qm::platform::DesktopNotifications> notifications;
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        notifications = qm::platform::sessionBusNotifications(u"Quorva Mail");
        environment.notifications = notifications.get();
    }
    qm::ui::MainWindow mainWindow(std::move(environment));
    if (instance)
        QObject::connect(instance.get(), &qm::platform::SingleInstance::showRequested, &mainWindow,
                         &qm::ui::MainWindow::bringToFront);
    // Push connections held over a sleep may be dead without knowing it: made anew on waking.
    const auto sleepWatch =
        qm::platform::watchSleep([&mainWindow] { mainWindow.checks().resumedFromSleep(); });
    // The first paint runs inside the event loop so that its gate can end the program.
    QTimer::singleShot(0, &mainWindow, &qm::ui::MainWindow::showFirstTime);
    screenshotOnRequest(mainWindow);
    qm::ui::startAutomationProbe();
    return app.exec();
}
