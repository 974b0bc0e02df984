#pragma once

#include "notifier/core/clock_time.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/shared_state.h"

#include <QObject>
#include <functional>

class QTimer;

namespace qm::ui {

// The once-a-second reminder tick: keeps every event's remaining time, takes past events out
// when the user asked for it, and says which reminders are due.
class ReminderTicker : public QObject {
    Q_OBJECT
public:
    explicit ReminderTicker(core::SharedState& state);

    void start();
    void onTick();

    // The time the reminders go by; unset: the local clock. Tests set their own instants.
    std::function<core::LocalTime()> clock;
    core::LocalTime now() const;

Q_SIGNALS:
    // Past events were taken out of the list; the list and the file follow.
    void eventsRemoved();
    // Nothing left the list; the remaining times moved on.
    void remainingChanged();
    void reminderDue(const qm::core::Firing& firing, int weekday, qm::core::LocalTime now);

private:
    core::SharedState& state_;
    QTimer* timer_ = nullptr;
};

} // namespace qm::ui
