#pragma once

#include "notifier/core/attention.h"
#include "notifier/core/language.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/sound_rules.h"
#include "notifier/core/tray_clicks.h"
#include "notifier/core/tray_image.h"
#include "notifier/ui/tray_images.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace qm::platform {
class StatusNotifierItem;
}

namespace qm::ui {

// The notifier's icon in the desktop's tray: its images and their blinking while something is
// unseen, its menu, and its clicks told apart (a single click waits out the double-click
// interval first). It goes where the desktop has its tray, and moves when that changes: to a
// D-Bus tray whenever one is there (also one that comes after the program or restarts), else to
// an XEmbed tray through Qt.
class TrayIcon : public QObject {
    Q_OBJECT
    // What the end-to-end run reads of it.
    Q_PROPERTY(bool shown READ isVisible)
    Q_PROPERTY(QString toolTip READ toolTip)
    Q_PROPERTY(int trayImage READ imageNumber)
    Q_PROPERTY(QString kind READ kind)
    Q_PROPERTY(QRect geometry READ geometry)
    Q_PROPERTY(QString service READ service)
public:
    // The menu is a child of the window, as its popups are.
    TrayIcon(const core::SharedState& state, core::Attention& attention, QWidget* window);

    // Whether the desktop has a tray to show the icon in. Right after the start the D-Bus tray
    // may not have answered yet: whenSettled() waits for that (a second at most).
    bool isAvailable() const;
    void whenSettled(const std::function<void()>& settled);

    void show();
    void hide();
    bool isVisible() const;
    // "dbus", "xembed", or empty while the icon shows nowhere.
    QString kind() const;
    // Where an XEmbed icon is on the screen; a D-Bus tray does not say.
    QRect geometry() const;
    QString service() const;
    const QIcon& icon() { return images_[image_]; }
    int imageNumber() const { return static_cast<int>(image_); }

    void showImage(core::TrayImage image);
    core::TrayImage image() const { return image_; }
    void setToolTip(const QString& text);
    QString toolTip() const;

    void startBlinking();
    void stopBlinking();
    // One blink: the other half of the picture, and a repeat of the sound when one is due.
    void blink();

    // A text of the menu from the language table; other uses are left alone.
    void applyText(core::LanguageUse use, const QString& text);

    // What the tray host reported.
    void activated(core::TrayActivation kind);
    // An activation of the D-Bus item by the host running in that process.
    void dbusActivated(const QString& hostProcess);

Q_SIGNALS:
    void checkNowChosen();
    void openChosen();
    void showAlertChosen();
    void clearAlertChosen();
    void exitChosen();
    // A single click, once it is sure not to be the start of a double click.
    void newestLetterAsked();
    void restoreAsked();
    void soundRepeatDue(qm::core::RepeatSound sound);
    // A tray came or went for good (a host that restarts at once does not count).
    void availabilityChanged(bool available);

private:
    void clickDue();
    void act(const core::TrayClickAction& action);
    void placeIcon();
    QSystemTrayIcon* embedded();
    void updateMenu();
    void dbusTrayChanged(bool available);

    const core::SharedState& state_;
    core::Attention& attention_;
    platform::StatusNotifierItem* item_ = nullptr;
    QSystemTrayIcon* embedded_ = nullptr; // made only once no D-Bus tray answered
    QTimer* dbusGoneTimer_ = nullptr;
    bool shown_ = false;
    bool lastAvailable_ = false;
    QString toolTip_ = QStringLiteral("Quorva Mail");
    QMenu* menu_ = nullptr;
    QAction* checkNowAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* showAlertAction_ = nullptr;
    QAction* clearAlertAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    QTimer* clickTimer_ = nullptr;
    TrayImages images_;
    // The pictures the D-Bus tray is sent, made once per image: the icon blinks for weeks.
    std::array<QList<QImage>, core::kTrayImageCount> dbusImages_;
    core::TrayImage image_ = core::TrayImage::Idle;
    core::TrayClicks clicks_;
};

} // namespace qm::ui
