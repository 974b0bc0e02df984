/*
 * Routes each signal that may change a screen's available area to one callback. Only screens
 * present now or added later are followed.
 */
#include "notifier/ui/work_area.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace qm::ui {

void whenWorkAreaChanges(QObject* receiver, const std::function<void()>& changed) {
    const auto follow = [receiver, changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, receiver,
                         [changed] { changed(); });
    };
    for (QScreen* screen : QGuiApplication::screens())
        follow(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, receiver,
                     [follow, changed](QScreen* screen) {
                         follow(screen);
                         changed();
                     });
    // Deferred to the next event-loop pass, after the windows have left the removed screen.
    QObject::connect(qApp, &QGuiApplication::screenRemoved, receiver,
                     [receiver, changed] { QTimer::singleShot(0, receiver, changed); });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, receiver,
                     [changed] { changed(); });
}

} // namespace qm::ui
