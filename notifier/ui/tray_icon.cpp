#include "notifier/ui/tray_icon.h"

#include "notifier/core/tray_image.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace qm::ui {
namespace {

// Milliseconds of a clock that never goes back, for telling clicks apart.
std::int64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

TrayIcon::TrayIcon(const core::SharedState& state, core::Attention& attention, QWidget* window)
    : QObject(window), state_(state), attention_(attention) {
    icon_ = new QSystemTrayIcon(images_[core::TrayImage::Idle], this);
    icon_->setObjectName(QStringLiteral("trayIcon"));
    icon_->setToolTip(QStringLiteral("Quorva Mail"));
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("trayMenu"));
    checkNowAction_ = menu_->addAction(QStringLiteral("Проверить"));
    openAction_ = menu_->addAction(QStringLiteral("Открыть"));
    showAlertAction_ = menu_->addAction(QStringLiteral("Показать"));
    clearAlertAction_ = menu_->addAction(QStringLiteral("Очистить сообщения"));
    exitAction_ = menu_->addAction(QStringLiteral("Выход"));
    checkNowAction_->setObjectName(QStringLiteral("checkNowAction"));
    openAction_->setObjectName(QStringLiteral("openAction"));
    showAlertAction_->setObjectName(QStringLiteral("showAlertAction"));
    clearAlertAction_->setObjectName(QStringLiteral("clearAlertAction"));
    exitAction_->setObjectName(QStringLiteral("exitAction"));
    icon_->setContextMenu(menu_);

    connect(checkNowAction_, &QAction::triggered, this, &TrayIcon::checkNowChosen);
    connect(openAction_, &QAction::triggered, this, &TrayIcon::openChosen);
    connect(showAlertAction_, &QAction::triggered, this, &TrayIcon::showAlertChosen);
    connect(clearAlertAction_, &QAction::triggered, this, &TrayIcon::clearAlertChosen);
    connect(exitAction_, &QAction::triggered, this, &TrayIcon::exitChosen);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    activated(core::TrayActivation::Click);
                else if (reason == QSystemTrayIcon::DoubleClick)
                    activated(core::TrayActivation::DoubleClick);
            });

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setObjectName(QStringLiteral("blinkTimer"));
    blinkTimer_->setInterval(700);
    connect(blinkTimer_, &QTimer::timeout, this, &TrayIcon::blink);
    blinkTimer_->start(); // stops itself on its first tick when there is nothing to show

    clickTimer_ = new QTimer(this);
    clickTimer_->setObjectName(QStringLiteral("trayClickTimer"));
    clickTimer_->setSingleShot(true);
    clickTimer_->setTimerType(Qt::PreciseTimer);
    connect(clickTimer_, &QTimer::timeout, this, &TrayIcon::clickDue);
}

void TrayIcon::show() {
    icon_->show();
}

void TrayIcon::hide() {
    icon_->hide();
}

bool TrayIcon::isVisible() const {
    return icon_->isVisible();
}

void TrayIcon::showImage(core::TrayImage image) {
    const int number = static_cast<int>(image);
    if (number < 0 || number >= core::kTrayImageCount)
        return;
    image_ = image;
    icon_->setIcon(images_[image]);
    icon_->setProperty("trayImage", number); // for the end-to-end run's report
}

void TrayIcon::setToolTip(const QString& text) {
    icon_->setToolTip(text);
}

QString TrayIcon::toolTip() const {
    return icon_->toolTip();
}

void TrayIcon::startBlinking() {
    blinkTimer_->start();
}

void TrayIcon::stopBlinking() {
    blinkTimer_->stop();
}

void TrayIcon::blink() {
    const std::optional<core::TrayImage> image =
        core::blinkImage(image_, attention_.mailTotals.totalUnseen, attention_.reminderPending);
    if (!image) {
        blinkTimer_->stop();
        showImage(core::TrayImage::Idle);
        return;
    }
    showImage(*image);
    const core::RepeatSound sound =
        core::soundRepeatStep(state_.options, attention_.reminderPending, attention_.soundCounters);
    if (sound != core::RepeatSound::None)
        Q_EMIT soundRepeatDue(sound);
}

void TrayIcon::applyText(core::LanguageUse use, const QString& text) {
    using enum core::LanguageUse;
    QAction* action = nullptr;
    switch (use) {
    case TrayCheck:
        action = checkNowAction_;
        break;
    case TrayOpen:
        action = openAction_;
        break;
    case TrayShow:
        action = showAlertAction_;
        break;
    case TrayClearMessages:
        action = clearAlertAction_;
        break;
    case TrayExit:
        action = exitAction_;
        break;
    default:
        return;
    }
    action->setText(text);
}

void TrayIcon::activated(core::TrayActivation kind) {
    const std::int64_t now = monotonicMilliseconds();
    const core::TrayClickAction action =
        clicks_.activated(kind, now, QGuiApplication::styleHints()->mouseDoubleClickInterval());
    if (const std::optional<std::int64_t> due = clicks_.dueAt())
        clickTimer_->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    else
        clickTimer_->stop();
    act(action);
}

void TrayIcon::clickDue() {
    const std::int64_t now = monotonicMilliseconds();
    const core::TrayClickAction action = clicks_.elapsed(now);
    if (const std::optional<std::int64_t> due = clicks_.dueAt())
        clickTimer_->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    act(action);
}

void TrayIcon::act(const core::TrayClickAction& action) {
    if (action.openNewest)
        Q_EMIT newestLetterAsked();
    if (action.restore)
        Q_EMIT restoreAsked();
}

} // namespace qm::ui
