#pragma once

#include "notifier/core/attention.h"
#include "notifier/core/language.h"
#include "notifier/core/shared_state.h"
#include "notifier/core/sound_rules.h"
#include "notifier/core/tray_clicks.h"
#include "notifier/core/tray_image.h"
#include "notifier/ui/tray_images.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace qm::ui {

// The notifier's icon in the desktop's tray: its images and their blinking while something is
// unseen, its menu, and its clicks told apart (a single click waits out the double-click
// interval first).
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // The menu is a child of the window, as its popups are.
    TrayIcon(const core::SharedState& state, core::Attention& attention, QWidget* window);

    void show();
    void hide();
    bool isVisible() const;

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

private:
    void clickDue();
    void act(const core::TrayClickAction& action);

    const core::SharedState& state_;
    core::Attention& attention_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* checkNowAction_ = nullptr;
    QAction* openAction_ = nullptr;
    QAction* showAlertAction_ = nullptr;
    QAction* clearAlertAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QTimer* blinkTimer_ = nullptr;
    QTimer* clickTimer_ = nullptr;
    TrayImages images_;
    core::TrayImage image_ = core::TrayImage::Idle;
    core::TrayClicks clicks_;
};

} // namespace qm::ui
