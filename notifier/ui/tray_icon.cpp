/*
 * Keeps one tray icon that can live in two places: a StatusNotifierItem offered over D-Bus, and a
 * QSystemTrayIcon for XEmbed that is made only when no D-Bus tray answers. placeIcon chooses
 * between them from shown_, from whether a D-Bus host is present, and from a grace timer that
 * keeps a vanished host counted as present for ten seconds. availabilityChanged fires only when
 * isAvailable() differs from lastAvailable_. Both hosts share one QMenu, one tooltip and the image
 * cache. Activations from either go to core::TrayClicks, whose due time drives a single-shot
 * timer, and a 700 ms timer blinks the images and asks for sound repeats.
 */
#include "notifier/ui/tray_icon.h"

#include "notifier/core/tray_image.h"
#include "platform/status_notifier_item.h"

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
    // steady_clock, so a change of the wall clock cannot push two clicks apart or together.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A D-Bus tray that goes away is given this long to come back (a panel restarting) before the
// icon moves to an XEmbed tray or the window is told there is none.
constexpr int kDbusTrayGraceMs = 10000;
// The sizes the D-Bus tray is offered; it scales the nearest.
constexpr int kDbusIconSizes[] = {16, 24, 32, 48};

} // namespace

// The menu's actions are created before the D-Bus item, because updateMenu builds the item's menu
// entries from them.
TrayIcon::TrayIcon(const core::SharedState& state, core::Attention& attention, QWidget* window)
    : QObject(window), state_(state), attention_(attention) {
    setObjectName(QStringLiteral("trayIcon"));
    menu_ = new QMenu(window);
    menu_->setObjectName(QStringLiteral("trayMenu"));
    // The order of these actions fixes the D-Bus menu ids: the n-th action is id n, so Check is 1
    // and Exit is 5. Reordering them changes what each id triggers.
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

    connect(checkNowAction_, &QAction::triggered, this, &TrayIcon::checkNowChosen);
    connect(openAction_, &QAction::triggered, this, &TrayIcon::openChosen);
    connect(showAlertAction_, &QAction::triggered, this, &TrayIcon::showAlertChosen);
    connect(clearAlertAction_, &QAction::triggered, this, &TrayIcon::clearAlertChosen);
    connect(exitAction_, &QAction::triggered, this, &TrayIcon::exitChosen);

    item_ = new platform::StatusNotifierItem(QStringLiteral("quorva-mail"),
                                             QStringLiteral("Quorva Mail"), this);
    item_->setToolTip(toolTip_);
    connect(item_, &platform::StatusNotifierItem::activated, this, &TrayIcon::dbusActivated);
    connect(item_, &platform::StatusNotifierItem::contextMenuAsked, this,
            [this](QPoint at) { menu_->popup(at); });
    // Maps an id from the D-Bus host back to the action at index id - 1. An id out of range or
    // naming a disabled action does nothing, e.g. id 0 or 6.
    connect(item_, &platform::StatusNotifierItem::menuChosen, this, [this](int id) {
        const QList<QAction*> actions = menu_->actions();
        if (id >= 1 && id <= actions.size() && actions[id - 1]->isEnabled())
            actions[id - 1]->trigger();
    });
    connect(item_, &platform::StatusNotifierItem::hostAvailableChanged, this,
            &TrayIcon::dbusTrayChanged);
    // Once the item reports it has settled, the icon is placed for real, and the baseline for
    // availabilityChanged is taken without emitting anything.
    connect(item_, &platform::StatusNotifierItem::settledChanged, this, [this] {
        placeIcon();
        lastAvailable_ = isAvailable();
    });
    updateMenu();
    showImage(core::TrayImage::Idle);

    dbusGoneTimer_ = new QTimer(this);
    dbusGoneTimer_->setSingleShot(true);
    dbusGoneTimer_->setInterval(kDbusTrayGraceMs);
    // The grace ran out with no host back. The icon moves to XEmbed if Qt offers a tray, and the
    // window is told only if availability differs from the last value it heard.
    connect(dbusGoneTimer_, &QTimer::timeout, this, [this] {
        placeIcon();
        if (isAvailable() != lastAvailable_)
            Q_EMIT availabilityChanged(lastAvailable_ = isAvailable());
    });

    blinkTimer_ = new QTimer(this);
    blinkTimer_->setObjectName(QStringLiteral("blinkTimer"));
    blinkTimer_->setInterval(700);
    connect(blinkTimer_, &QTimer::timeout, this, &TrayIcon::blink);
    blinkTimer_->start(); // stops itself on its first tick when there is nothing to show

    clickTimer_ = new QTimer(this);
    clickTimer_->setObjectName(QStringLiteral("trayClickTimer"));
    clickTimer_->setSingleShot(true);
    // A precise timer, so a single click is acted on at the due time TrayClicks computed rather
    // than at a coarser moment.
    clickTimer_->setTimerType(Qt::PreciseTimer);
    connect(clickTimer_, &QTimer::timeout, this, &TrayIcon::clickDue);
}

bool TrayIcon::isAvailable() const {
    // While the grace timer runs, a vanished D-Bus host still counts as available, so a panel
    // restart does not look like losing the tray.
    if (item_->hostAvailable() || dbusGoneTimer_->isActive())
        return true;
    // Asking Qt before the D-Bus tray answered would fix Qt's own choice of tray for good.
    return item_->settled() && QSystemTrayIcon::isSystemTrayAvailable();
}

// Runs the callback at once if the item has already settled. Otherwise a throwaway QObject is the
// connection's context, and deleting it later breaks the connection after the first
// settledChanged.
void TrayIcon::whenSettled(const std::function<void()>& settled) {
    if (item_->settled()) {
        settled();
        return;
    }
    auto* once = new QObject(this);
    connect(item_, &platform::StatusNotifierItem::settledChanged, once, [once, settled] {
        once->deleteLater();
        settled();
    });
}

// A host going away only starts the grace, and nothing is emitted yet. A host appearing ends any
// grace, and it emits only when the tray was last reported missing.
void TrayIcon::dbusTrayChanged(bool available) {
    if (!available) {
        dbusGoneTimer_->start();
        return;
    }
    dbusGoneTimer_->stop();
    placeIcon();
    if (!lastAvailable_)
        Q_EMIT availabilityChanged(lastAvailable_ = true);
}

void TrayIcon::placeIcon() {
    // During the grace the item stays offered: a watcher that restarts takes it again.
    const bool dbus = item_->hostAvailable() || dbusGoneTimer_->isActive();
    item_->setVisible(shown_ && dbus);
    // embedded() creates the QSystemTrayIcon on first need, and that first need arises only here,
    // with no D-Bus tray in use.
    if (shown_ && !dbus && item_->settled() && QSystemTrayIcon::isSystemTrayAvailable())
        embedded()->show();
    else if (embedded_)
        embedded_->hide();
}

QSystemTrayIcon* TrayIcon::embedded() {
    if (embedded_)
        return embedded_;
    // Made with the current image, tooltip and shared menu, so it matches the D-Bus item from the
    // moment it appears.
    embedded_ = new QSystemTrayIcon(images_[image_], this);
    embedded_->setObjectName(QStringLiteral("embeddedTrayIcon"));
    embedded_->setToolTip(toolTip_);
    embedded_->setContextMenu(menu_);
    connect(embedded_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only single and double clicks go to the click logic. A context click opens the
                // shared menu through setContextMenu, and other reasons are ignored.
                if (reason == QSystemTrayIcon::Trigger)
                    activated(core::TrayActivation::Click);
                else if (reason == QSystemTrayIcon::DoubleClick)
                    activated(core::TrayActivation::DoubleClick);
            });
    return embedded_;
}

// Rebuilds the whole D-Bus menu from the QMenu's actions: ids from 1, text and enabled state. It
// must run after any such change to an action, or the D-Bus menu falls behind.
void TrayIcon::updateMenu() {
    QList<platform::TrayMenuEntry> entries;
    const QList<QAction*> actions = menu_->actions();
    for (int i = 0; i < actions.size(); ++i)
        entries.append({i + 1, actions[i]->text(), actions[i]->isEnabled()});
    item_->setMenu(entries);
}

void TrayIcon::show() {
    shown_ = true;
    placeIcon();
}

void TrayIcon::hide() {
    shown_ = false;
    placeIcon();
}

// True only where the icon really shows. After show() with no tray at all it reads false.
bool TrayIcon::isVisible() const {
    return !kind().isEmpty();
}

QString TrayIcon::kind() const {
    if (item_->isVisible())
        return QStringLiteral("dbus");
    if (embedded_ && embedded_->isVisible())
        return QStringLiteral("xembed");
    return {};
}

QRect TrayIcon::geometry() const {
    return embedded_ && embedded_->isVisible() ? embedded_->geometry() : QRect();
}

QString TrayIcon::service() const {
    return item_->serviceName();
}

// An out-of-range value is ignored and the current image kept. Each image's D-Bus pixmaps are
// rendered once at 16, 24, 32 and 48 px and reused after that. The icon is named after its number,
// e.g. tray-3.
void TrayIcon::showImage(core::TrayImage image) {
    const int number = static_cast<int>(image);
    if (number < 0 || number >= core::kTrayImageCount)
        return;
    image_ = image;
    QList<QImage>& sizes = dbusImages_[static_cast<std::size_t>(number)];
    if (sizes.isEmpty())
        for (const int size : kDbusIconSizes)
            sizes.append(images_[image].pixmap(size, size).toImage());
    item_->setIcon(sizes, QStringLiteral("tray-%1").arg(number));
    if (embedded_)
        embedded_->setIcon(images_[image]);
}

void TrayIcon::setToolTip(const QString& text) {
    toolTip_ = text;
    item_->setToolTip(text);
    if (embedded_)
        embedded_->setToolTip(text);
}

QString TrayIcon::toolTip() const {
    return toolTip_;
}

void TrayIcon::startBlinking() {
    blinkTimer_->start();
}

void TrayIcon::stopBlinking() {
    blinkTimer_->stop();
}

// core::blinkImage picks the next picture from the current one, the unseen count and any pending
// reminder. No picture means nothing is left to show, so the timer stops and the icon goes back to
// idle. Otherwise each tick also passes the shared sound counters to core::soundRepeatStep, which
// may ask for a repeated sound.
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

// Only the five tray uses map to an action. Any other use returns before updateMenu, so the D-Bus
// menu is rebuilt only when a tray text changed.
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
    updateMenu();
}

// Feeds the click, the current time and the desktop's double-click interval to TrayClicks. The
// click timer is then re-armed to TrayClicks' due time, or stopped when nothing is pending. For
// example, due at 1400 with now at 1000 arms a 400 ms wait, and a due time already past is clamped
// to 0.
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

// Core decides from the host's process name what kind of activation this counts as.
void TrayIcon::dbusActivated(const QString& hostProcess) {
    activated(core::dbusTrayActivation(hostProcess.toStdString()));
}

// The wait for a second click ran out. TrayClicks says what the pending click turns into, and the
// single-shot timer is armed again only if something is still due.
void TrayIcon::clickDue() {
    const std::int64_t now = monotonicMilliseconds();
    const core::TrayClickAction action = clicks_.elapsed(now);
    if (const std::optional<std::int64_t> due = clicks_.dueAt())
        clickTimer_->start(static_cast<int>(std::max<std::int64_t>(0, *due - now)));
    act(action);
}

// One action may carry both flags. The newest-letter request is then emitted before the restore
// request.
void TrayIcon::act(const core::TrayClickAction& action) {
    if (action.openNewest)
        Q_EMIT newestLetterAsked();
    if (action.restore)
        Q_EMIT restoreAsked();
}

} // namespace qm::ui
