/*
 * Keeps a fixed-size window within the room its screen offers. The constructor hooks the window's
 * Show and Move events and the work-area notice, and each of these, like setSize, ends in fit().
 * fit() narrows the screen's available area through core::roomForWindow, has core::fitWindow work
 * out size and frame position, tells fitLists the height lost, then fixes the size and moves the
 * window. fittedFrame_ and placed_ carry over between fits and decide whether the window keeps its
 * place.
 */
#include "notifier/ui/window_sizer.h"

#include "notifier/core/screen_fit.h"
#include "notifier/ui/work_area.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <optional>

namespace qm::ui {

WindowSizer::WindowSizer(QWidget& window, QSize initial,
                         std::function<void(int shortfall)> fitLists)
    : QObject(&window), window_(window), fitLists_(std::move(fitLists)), wanted_(initial) {
    // The window is also the parent, so the filter and the work-area connections end with it.
    window_.installEventFilter(this);
    whenWorkAreaChanges(this, [this] {
        if (window_.isVisible())
            fit();
    });
}

void WindowSizer::setSize(int width, int height) {
    wanted_ = QSize(width, height);
    fit();
}

bool WindowSizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        if (event->type() == QEvent::Show)
            fit();
        // The window manager tells the size of its frame only once the window is up.
        else if (event->type() == QEvent::Move && window_.isVisible() &&
                 frameMargins() != fittedFrame_)
            fit();
    }
    return QObject::eventFilter(watched, event);
}

// Frame (0,0)-(809,629) around inner (8,30)-(801,621) gives margins 8, 30, 8, 8.
QMargins WindowSizer::frameMargins() const {
    const QRect frame = window_.frameGeometry();
    const QRect inner = window_.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

void WindowSizer::fit() {
    const QScreen* shown = window_.screen();
    QRect area = shown ? shown->availableGeometry() : QRect();
    if (shown) {
        const QRect whole = shown->geometry();
        const core::ScreenRect room = core::roomForWindow(
            {area.x(), area.y(), area.width(), area.height()},
            {whole.x(), whole.y(), whole.width(), whole.height()},
            QGuiApplication::platformName().startsWith(QLatin1String("wayland")));
        area = QRect(room.x, room.y, room.width, room.height);
    }
    // No screen or no room: lists lose nothing and the window takes the wanted size where it is.
    if (area.isEmpty()) {
        fitLists_(0);
        window_.setFixedSize(wanted_);
        return;
    }
    const QMargins frame = frameMargins();
    std::optional<core::ScreenPoint> at;
    // Otherwise no position is passed, and fitWindow chooses one.
    if (placed_ && frame == fittedFrame_)
        at = core::ScreenPoint{window_.pos().x(), window_.pos().y()};
    const core::WindowPlacement placement = core::fitWindow(
        {area.x(), area.y(), area.width(), area.height()}, wanted_.width(), wanted_.height(),
        {frame.left(), frame.top(), frame.right(), frame.bottom()}, at);
    // Wanted 600 high, placed 520: the lists are told 80.
    fitLists_(wanted_.height() - placement.height);
    window_.setFixedSize(placement.width, placement.height);
    window_.move(placement.frameX, placement.frameY);
    fittedFrame_ = frame;
    // A fit before the window is shown does not count as placing it.
    placed_ = placed_ || window_.isVisible();
}

} // namespace qm::ui
