#include "notifier/ui/main_window.h"
#include "platform/data_protection.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorva Mail"));
    // The window hides to the tray and message boxes may be the only window left; the program
    // ends through its exit routine, never because a window closed.
    QApplication::setQuitOnLastWindowClosed(false);

    auto protection = qm::platform::DataProtection::ForCurrentUser();
    qm::ui::TAAForm1 AAForm1({QCoreApplication::applicationDirPath(), &protection});
    // The first paint runs inside the event loop so that its gate can end the program.
    QTimer::singleShot(0, &AAForm1, &qm::ui::TAAForm1::FormPaint);
    return app.exec();
}
