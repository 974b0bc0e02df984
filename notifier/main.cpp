#include "notifier/ui/automation_probe.h"
#include "notifier/ui/main_window.h"
#include "notifier/ui/settings.h"
#include "platform/data_protection.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

namespace {

// QM_SCREENSHOT=<file.png>: once the window has painted, save its picture there and end. Used to
// show the window in the documentation without a person at the screen.
void ScreenshotOnRequest(QWidget& window) {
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorva Mail"));
    // The window hides to the tray and message boxes may be the only window left; the program
    // ends through its exit routine, never because a window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    const QString programDir = QCoreApplication::applicationDirPath();
    auto protection = qm::platform::DataProtection::ForCurrentUser();
    qm::ui::StartupEnvironment environment;
    environment.programDir = programDir;
    environment.protection = &protection;
    environment.executablePath = QCoreApplication::applicationFilePath();
    environment.settings = qm::ui::LoadProgramSettings(
        QDir(programDir).filePath(QLatin1String(qm::ui::kSettingsFileName)));
    qm::ui::TAAForm1 AAForm1(std::move(environment));
    // The first paint runs inside the event loop so that its gate can end the program.
    QTimer::singleShot(0, &AAForm1, &qm::ui::TAAForm1::FormPaint);
    ScreenshotOnRequest(AAForm1);
    qm::ui::StartAutomationProbe();
    return app.exec();
}
