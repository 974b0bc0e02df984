/*
 * Declares the reminders tab as a QWidget that keeps references to the shared state, the page host
 * and the file choosers passed to its constructor, along with a callable that gives the current
 * local time, two list models and a pointer for each control it lays out. Every pointer member
 * starts null in its declaration, so code that reaches one must run after it is assigned. Its one
 * signal, applyClicked, is how the page reports to whatever connects to it.
 */
#pragma once

#include "notifier/core/clock_time.h"
#include "notifier/core/language.h"
#include "notifier/core/reminder_events.h"
#include "notifier/core/shared_state.h"
#include "notifier/ui/page_host.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

// Forward declarations are enough here because the header only stores pointers to these Qt
// classes; their full headers are needed only where the members are used.
class QBoxLayout;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QTreeView;

namespace qm::ui {

class EventsModel;
class FiredModel;

// The reminders tab: the event editor and the events list, the reminder options, and the list
// of reminders that fired.
class RemindersPage : public QWidget {
    Q_OBJECT
public:
    // now: the time the reminders go by.
    RemindersPage(core::SharedState& state, PageHost& host, FileChoosers& choosers,
                  std::function<core::LocalTime()> now);
    ~RemindersPage() override;

    void showOptions();
    void takeOptions();
    void disableApply();
    void applyText(core::LanguageUse use, const QString& text);

    // The events list follows the events: their number changed, or only their remaining times.
    void eventsChanged();
    void repaintEvents();
    void updateRemaining();
    void addFired(core::FiredReminder entry);

    void setFiredShown(bool shown);
    void fitFired(int shortfall);

    EventsModel* eventsModel() const { return eventsModel_; }
    FiredModel* firedModel() const { return firedModel_; }

    void addEvent();
    void updateEvent();
    void deleteEvent();
    void showSelectedEvent();
    void sortEventsByColumn(int column);
    void setEventTimeToNow();
    void setEventDateToToday();
    void chooseReminderSound();

Q_SIGNALS:
    void applyClicked();

private:
    void buildEventEditor(QBoxLayout* layout);
    void buildLists();
    void connectControls();
    core::EventEditor readEventEditor();
    void normalizeEventTime();
    bool validateEvent(std::optional<std::size_t> editIndex);
    void fillEvent(core::ReminderEvent& e);
    std::optional<std::size_t> selectedEventRow() const;
    void updateSoundControls();

    // These are held by reference, so the state, host and choosers must outlive the page, and the
    // class cannot be copy-assigned.
    core::SharedState& state_;
    PageHost& host_;
    FileChoosers& choosers_;
    // Calling this while it is empty throws std::bad_function_call, so the constructor must be
    // given a non-empty callable.
    std::function<core::LocalTime()> now_;
    EventsModel* eventsModel_ = nullptr;
    FiredModel* firedModel_ = nullptr;

    QGroupBox* eventGroup_ = nullptr;
    QLabel* eventNameLabel_ = nullptr;
    QLineEdit* eventNameEdit_ = nullptr;
    QLabel* eventTimeLabel_ = nullptr;
    QLineEdit* eventTimeEdit_ = nullptr;
    QLabel* eventDateLabel_ = nullptr;
    QLineEdit* eventDateEdit_ = nullptr;
    QToolButton* eventDateCalendarButton_ = nullptr; // drops the calendar down
    QLabel* orLabel_ = nullptr;
    // The braces value-initialize all eight slots to null; with the weekdays at indices 1 to 7,
    // slot 0 holds no weekday.
    std::array<QCheckBox*, 8> weekdayCheckBoxes_{}; // [1] Monday .. [7] Sunday
    QPushButton* addEventButton_ = nullptr;
    QPushButton* updateEventButton_ = nullptr;
    QPushButton* deleteEventButton_ = nullptr;
    QTreeView* eventsView_ = nullptr;
    QLabel* warningLeadLabel_ = nullptr;
    QSpinBox* warningLeadSpin_ = nullptr;
    QCheckBox* showTodaysPastCheckBox_ = nullptr;
    QCheckBox* removePastCheckBox_ = nullptr;
    QCheckBox* reminderStandardSoundCheckBox_ = nullptr;
    QLineEdit* reminderSoundFileEdit_ = nullptr;
    QPushButton* chooseReminderSoundButton_ = nullptr;
    QCheckBox* repeatReminderSoundCheckBox_ = nullptr;
    QSpinBox* reminderSoundRepeatsSpin_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QGroupBox* firedGroup_ = nullptr;
    QTreeView* firedView_ = nullptr;
};

} // namespace qm::ui
