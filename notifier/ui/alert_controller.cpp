#include "notifier/ui/alert_controller.h"

#include "notifier/core/alert_notification.h"
#include "notifier/core/alert_rules.h"
#include "notifier/ui/dialogs.h"
#include "notifier/ui/web_pages.h"
#include "platform/desktop_notifications.h"
#include "platform/session_platform.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <mutex>

namespace qm::ui {

AlertController::AlertController(core::SharedState& state, core::Attention& attention,
                                 platform::DesktopNotifications* notifications)
    : state_(state), attention_(attention), notifications_(notifications) {
    alert_ = new AlertWindow(nullptr);
    alert_->setObjectName(QStringLiteral("alertWindow"));
    alert_->setAutoHide(false);
    // On XWayland the compositor may centre a window it manages; the alert places itself.
    if (platform::onXWayland(platform::currentSessionEnvironment(),
                             QGuiApplication::platformName().toStdString()))
        alert_->setWindowFlag(Qt::X11BypassWindowManagerHint);
    connect(alert_, &AlertWindow::messageClicked, this,
            [this](int, const AlertTag& tag) { onMessageClicked(tag); });
    connect(alert_, &AlertWindow::closedByUser, this, &AlertController::onClosed);
    connect(alert_, &AlertWindow::messageDeleted, this, &AlertController::onMessageDeleted);
}

AlertController::~AlertController() {
    delete alert_;
}

void AlertController::announce(const QString& text, AlertTag tag) {
    if (!notifications_) {
        addAlertMessage(*alert_, state_.alertMessageKinds, text, std::move(tag));
        return;
    }
    // The message is kept with the others all the same (the kinds stay in step, the tray menu
    // still clears them), but the window stays hidden: the desktop shows the notification.
    state_.alertMessageKinds.push_back(tag.kind);
    alert_->addMessage(text, tag);
    alert_->setActiveMessage(alert_->messageCount());
    notifyMessage(alert_->messageCount() - 1);
}

void AlertController::notifyMessage(int index) {
    const AlertTag tag = alert_->messageTag(index);
    const QString text = alert_->messageText(index);
    QPointer<AlertController> self(this);
    platform::NotificationHandlers handlers;
    // A click does what a click on the alert's message does; dismissing it closes the alert.
    handlers.activated = [self, tag] {
        if (self)
            self->onMessageClicked(tag);
    };
    handlers.dismissed = [self] {
        if (self)
            self->onClosed();
    };
    // No notification server took it: an alert in a window of its own beats none. Known at once
    // without a bus, later when a server answers with an error or not at all.
    handlers.failed = [self] {
        if (self)
            self->alert_->showAlert();
    };
    const platform::DesktopNotification notification = core::alertNotification(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
    if (!notifications_->notify(notification, std::move(handlers)))
        alert_->showAlert();
}

void AlertController::onMessageClicked(const AlertTag& tag) {
    {
        std::lock_guard lock(state_.lettersMutex);
        if (state_.letters.empty())
            return;
    }
    core::acknowledgeMail(state_.options, attention_.soundCounters);
    // Each message knows the letter it announced; a reminder's message opens nothing.
    if (tag.kind != core::kAlertLetter)
        return;
    openWebMail(tag.webMailUrl, tag.domain);
    playClickSound();
}

void AlertController::onClosed() {
    core::acknowledgeAll(state_.options, attention_.soundCounters);
    attention_.reminderPending = false;
    Q_EMIT trayHintCleared();
}

void AlertController::onMessageDeleted(int index) {
    const core::AlertDeleteOutcome outcome =
        core::alertMessageDeleted(state_.alertMessageKinds, index);
    attention_.reminderPending = outcome.reminderPending;
    if (outcome.clearTrayHint)
        Q_EMIT trayHintCleared();
}

void AlertController::showAlert() {
    if (!notifications_)
        alert_->showAlert();
    else if (alert_->activeMessage() > 0)
        notifyMessage(alert_->activeMessage() - 1);
    playClickSound();
}

void AlertController::clearAlert() {
    alert_->clearMessages();
    playClickSound();
}

void AlertController::updateLook(const QScreen* screen) {
    const QScreen* shown = screen ? screen : QGuiApplication::primaryScreen();
    const QSize size = shown ? shown->geometry().size() : QSize();
    look_ = core::updateAlertLook(state_.options.skinIndex, size.width(), size.height(),
                                  state_.options.showLetterText);
    alert_->setLook(look_);
}

void AlertController::setDisplayTime(int seconds) {
    alert_->setDisplayTime(seconds * 1000);
}

} // namespace qm::ui
