/*
 * Drives reminders from a one-second QTimer that runs only after start(). Each tick reads one
 * instant and lets core::schedulerTick update and prune state_.events. It then emits either
 * eventsRemoved or remainingChanged, never both, and then one reminderDue per firing, all with
 * that same instant.
 */
#include "notifier/ui/reminder_ticker.h"

#include <QTimer>

namespace qm::ui {

ReminderTicker::ReminderTicker(core::SharedState& state) : state_(state) {
    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("reminderTimer"));
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &ReminderTicker::onTick);
}

void ReminderTicker::start() {
    timer_->start();
}

core::LocalTime ReminderTicker::now() const {
    return clock ? clock() : core::localNow();
}

void ReminderTicker::onTick() {
    const core::LocalTime at = now();
    const core::TickOutcome outcome = core::schedulerTick(state_.events, state_.options, at);
    if (!outcome.removed.empty())
        Q_EMIT eventsRemoved();
    else
        Q_EMIT remainingChanged();
    for (const core::Firing& firing : outcome.fired)
        Q_EMIT reminderDue(firing, outcome.weekday, at);
}

} // namespace qm::ui
