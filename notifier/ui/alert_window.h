#pragma once

#include "notifier/core/skins.h"

#include <QMetaType>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QTextDocument;
class QToolButton;

namespace qm::ui {

// What an alert message stands for, kept with the message so a click never has to guess it
// from the message's position.
struct AlertTag {
    std::uint8_t kind = 0; // core::kAlertLetter or core::kAlertReminder
    QString webMailUrl;    // a letter's web mail and domain, copied when it was announced
    QString domain;
};

// The desktop alert: a frameless window at the bottom right of the screen that pages through
// its messages, one at a time, in the alert's small markup (bold, line breaks, centred blocks).
// It is not kept on top and does not hide by itself unless told to. Every removal of a message,
// by the user's delete button or by the program, is reported with its index, so a list kept
// beside the messages (`alertMessageKinds`) can follow.
class AlertWindow : public QWidget {
    Q_OBJECT
public:
    explicit AlertWindow(QWidget* parent = nullptr);
    ~AlertWindow() override;

    // Appends a message and returns its index (from 0). It is not made active.
    int addMessage(const QString& text, AlertTag tag);
    // Removes the message at the index (from 0) and reports it; an index out of range does
    // nothing. The window hides when no message is left.
    void deleteMessage(int index);
    // Removes every message one by one from the first, reporting each, and makes none active.
    void clearMessages();
    int messageCount() const { return static_cast<int>(messages_.size()); }
    QString messageText(int index) const;
    // The tag of a message; an empty tag (kind 0) for an index out of range.
    AlertTag messageTag(int index) const;

    // The message shown, counted from 1; 0 when none is.
    int activeMessage() const { return active_; }
    void setActiveMessage(int position);

    // Shows the alert at the bottom right of the screen, fading in to its opacity; showing it
    // again while it is up only brings it forward, and brings it back when it was minimised.
    // Shown while it fades out, it fades back in and stays.
    void showAlert();
    // Hides the alert at once.
    void hideAlert();
    // Fades the alert out as it faded in and hides it at the end; at once where the platform
    // has no window opacity. The alert's own hiding after its display time goes this way.
    void fadeOut();
    bool isFadingOut() const { return fadingOut_; }
    // Whether the alert fades in and out: where the platform can set a window's opacity (X11),
    // unless told otherwise. Elsewhere it shows at once, opaque, and the platform is never asked.
    void setFades(bool fades) { fades_ = fades; }
    bool fades() const { return fades_; }

    // The colour style and size (`updateAlertLook`).
    void setLook(const core::AlertLook& look);
    const core::AlertLook& look() const { return look_; }

    // How long the alert stays up after it was shown, when it hides by itself at all.
    void setDisplayTime(int milliseconds);
    int displayTime() const { return displayTime_; }
    void setAutoHide(bool autoHide);
    bool autoHide() const { return autoHide_; }

    // The page counter, e.g. "1 из 3".
    QString counterText() const;
    // The shown message as laid out: what the user reads.
    const QTextDocument& shownDocument() const;

    static constexpr int kOpacity = 200; // of 255
    static constexpr int kFadeStep = 5;  // of 255, per step of the fade
    static inline const QString kCounterFormat = QStringLiteral("%d из %d");

    // The buttons, by the hints they show.
    static inline const QString kHintPrevious = QStringLiteral("Предыдущее");
    static inline const QString kHintNext = QStringLiteral("Следующее");
    static inline const QString kHintClose = QStringLiteral("Закрыть");
    static inline const QString kHintDelete = QStringLiteral("Удалить");

Q_SIGNALS:
    // A click on the shown message: its index (from 0) and what it stands for.
    void messageClicked(int index, const qm::ui::AlertTag& tag);
    // The user closed the alert; its messages stay.
    void closedByUser();
    // A message was removed; index from 0, as it was before the removal.
    void messageDeleted(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Message {
        QString text;
        AlertTag tag;
    };

    void showActive();
    void previous();
    void next();
    void deleteActive();
    void closeByUser();
    void placeBottomRight();
    void fadeStep();

    std::vector<Message> messages_;
    int active_ = 0;
    core::AlertLook look_;
    int displayTime_ = 0;
    bool autoHide_ = false;

    QWidget* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::unique_ptr<QTextDocument> document_;
    QLabel* counter_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* close_ = nullptr;
    QTimer fade_{this}; // children, so tests can find and drive them
    QTimer hideTimer_{this};
    int alpha_ = 0;
    bool fadingOut_ = false;
    bool fades_ = true;
};

// Keeps the kind in `alertMessageKinds`, adds the message, makes it the active
// one and shows the alert.
void addAlertMessage(AlertWindow& alert, std::vector<std::uint8_t>& alertMessageKinds,
                     const QString& text, AlertTag tag);

} // namespace qm::ui

Q_DECLARE_METATYPE(qm::ui::AlertTag)
