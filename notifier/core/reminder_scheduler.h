#pragma once

#include "notifier/core/language.h"
#include "notifier/core/options.h"
#include "notifier/core/reminder_events.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::core {

// One reminder raised by a tick, with what the window needs to announce it (the event itself
// may be gone by then: a past dated event is removed in the same tick).
struct Firing {
    bool warning = false; // the advance notice, not the due alert
    std::u16string name;
    TimeOfDay timeOfDay{};
    OptionalDay date{}; // none for a weekly event
    friend bool operator==(const Firing&, const Firing&) = default;
};

// What one tick did to the events list and what the window is to show for it.
struct TickOutcome {
    int weekday = 1;                     // today's ISO weekday
    std::vector<Firing> fired;           // in list order
    std::vector<std::u16string> rearmed; // names of the events whose announced flag was cleared
    std::vector<std::u16string> removed; // names of the past dated events taken out
    bool save() const { return !removed.empty(); }
};

// `onReminderTick` without the window: recomputes every event's remaining at `now`, then for each
// event in list order re-arms an announced one in the minute before its occurrence, or fires it
// when a warning, a due moment or (on request) today's past time has come, and finally takes a
// past dated event out of the list when so set. Removing an event never skips the next one.
// Fired events are marked announced; the warning minutes, show-today's-past and remove-past
// options are read from `options`.
TickOutcome schedulerTick(EventList& events, const Options& options, LocalTime now);

// The when-text of a reminder's alert: "Сегодня <weekday>" (lines 79 and 79 + weekday) for a
// weekly event, the short date for a dated one; then a space and the event's time in the long
// time format.
std::u16string reminderWhenText(const Firing& firing, int weekday, const LanguageTable& table,
                                const ShortDateText& shortDate, const LongTimeText& longTime);

// The messages list's text of a firing: "ПРЕДУПРЕЖДЕНИЕ - <name>" (line 62) for a warning, the
// name alone for the due alert.
std::u16string firedEntryName(const Firing& firing, const LanguageTable& table);

// The alert message of a firing, in the alert's markup; the name is text, escaped.
std::u16string firingAlertText(const Firing& firing, int weekday, const LanguageTable& table,
                               const ShortDateText& shortDate, const LongTimeText& longTime);

} // namespace qm::core
