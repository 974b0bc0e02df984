#pragma once

#include "notifier/core/attention.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/skins.h"
#include "notifier/ui/alert_window.h"

#include <QObject>
#include <QString>

class QScreen;

namespace qm::platform {
class DesktopNotifications;
}

namespace qm::ui {

// What the desktop alert shows and what its clicks do. The messages go to the alert window, or,
// where the program cannot place a window of its own (Wayland without XWayland), to the
// desktop's notifications, while the alert window keeps them all the same.
class AlertController : public QObject {
    Q_OBJECT
public:
    // notifications: unset, the alert window shows the messages.
    AlertController(core::SharedState& state, core::Attention& attention,
                    platform::DesktopNotifications* notifications);
    ~AlertController() override;

    AlertWindow* alertWindow() const { return alert_; }

    // A letter's or a reminder's message.
    void announce(const QString& text, AlertTag tag);
    // The tray menu's "show" and "clear".
    void showAlert();
    void clearAlert();

    // The colour style and size for the skin, the screen and the letter text option.
    void updateLook(const QScreen* screen);
    const core::AlertLook& look() const { return look_; }
    void setDisplayTime(int seconds);

Q_SIGNALS:
    // The alert holds no unacknowledged message any more: the tray's hint goes.
    void trayHintCleared();

private:
    void notifyMessage(int index);
    void onMessageClicked(const AlertTag& tag);
    void onClosed();
    void onMessageDeleted(int index);

    core::SharedState& state_;
    core::Attention& attention_;
    platform::DesktopNotifications* notifications_ = nullptr;
    AlertWindow* alert_ = nullptr; // a window of its own, not a child: it goes with us
    core::AlertLook look_;
};

} // namespace qm::ui
