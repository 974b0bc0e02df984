#include "notifier/core/reminder_scheduler.h"

#include "notifier/core/alert_text.h"

namespace qm::core {
namespace {

constexpr int kLineWarning = 62;
constexpr int kLineToday = 79; // the weekday names follow: 80 Monday .. 86 Sunday

// Decides for one event that is not announced; sets `warning` when the advance notice is what
// fires.
bool shouldFire(const ReminderEvent& e, const Options& options, int weekday, LocalDay today,
                TimeOfDay timeOfDay, bool& warning) {
    using std::chrono::minutes;
    const bool isToday = e.weekdays[static_cast<std::size_t>(weekday)] || e.date == today;
    const TimeSpan f = e.remaining % std::chrono::days{1}; // keeps the sign of remaining
    const minutes w{options.warningLeadMinutes};

    const bool pastToday = options.showTodaysPastEvents && isToday && e.timeOfDay < timeOfDay;
    warning = options.warningLeadMinutes > 0 && isToday && w > f && f >= minutes{1};
    // A weekly occurrence that just passed has moved remaining on to the next one: its part
    // within a day is then within a minute of a whole day.
    const bool weeklyDue = isToday && f >= std::chrono::days{1} - minutes{1};
    const bool datedDue =
        isDated(e) && -minutes{1} <= e.remaining && e.remaining <= TimeSpan::zero();
    return pastToday || warning || weeklyDue || datedDue;
}

} // namespace

TickOutcome schedulerTick(EventList& events, const Options& options, LocalTime now) {
    updateRemaining(events, now);
    const LocalDay today = dayOf(now);
    const TimeOfDay timeOfDay = timeOfDayOf(now);
    TickOutcome outcome;
    outcome.weekday = isoWeekday(today);

    for (std::size_t i = 0; i < events.size();) {
        ReminderEvent& e = *events[i];
        if (e.announced) {
            // Re-armed in the last minute before its occurrence, so the due alert can fire.
            if (TimeSpan::zero() <= e.remaining && e.remaining < std::chrono::minutes{1}) {
                e.announced = false;
                outcome.rearmed.push_back(e.name);
            }
        } else if (bool warning = false;
                   shouldFire(e, options, outcome.weekday, today, timeOfDay, warning)) {
            e.announced = true;
            outcome.fired.push_back({warning, e.name, e.timeOfDay, e.date});
        }
        if (options.removePastEvents && isDated(e) && e.remaining < TimeSpan::zero()) {
            outcome.removed.push_back(e.name);
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
            continue; // the next event has moved into this place
        }
        ++i;
    }
    return outcome;
}

std::u16string reminderWhenText(const Firing& firing, int weekday, const LanguageTable& table,
                                const ShortDateText& shortDate, const LongTimeText& longTime) {
    std::u16string text;
    if (firing.date)
        text = shortDate(*firing.date);
    else
        text = languageLine(table, kLineToday) + u" " + languageLine(table, kLineToday + weekday);
    return text + u" " + longTime(firing.timeOfDay);
}

std::u16string firedEntryName(const Firing& firing, const LanguageTable& table) {
    if (firing.warning)
        return languageLine(table, kLineWarning) + u" - " + firing.name;
    return firing.name;
}

std::u16string firingAlertText(const Firing& firing, int weekday, const LanguageTable& table,
                               const ShortDateText& shortDate, const LongTimeText& longTime) {
    return reminderAlertText(firing.warning, languageLine(table, kLineWarning),
                             reminderWhenText(firing, weekday, table, shortDate, longTime),
                             firing.name);
}

} // namespace qm::core
