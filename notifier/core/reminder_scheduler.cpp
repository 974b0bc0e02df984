#include "notifier/core/reminder_scheduler.h"

#include "notifier/core/alert_text.h"

#include <cmath>

namespace qm::core {
namespace {

constexpr int kLineWarning = 62;
constexpr int kLineToday = 79; // the weekday names follow: 80 Monday .. 86 Sunday

// Decides for one event that is not announced; sets `warning` when the advance notice is what
// fires.
bool ShouldFire(const AListSob& e, const Options& options, int weekday, std::int32_t today,
                DateTime timeOfDay, bool& warning) {
    const bool isToday =
        e.DnNedel[static_cast<std::size_t>(weekday)] || (IsDated(e) && e.Date == today);
    const double f = e.Ostal - std::trunc(e.Ostal); // keeps the sign of Ostal
    const double w = options.Spin_ZaSkolkPredupr * kOneMinute;

    const bool pastToday = options.Check_PokSegodSob && isToday && e.Time < timeOfDay;
    warning = options.Spin_ZaSkolkPredupr > 0 && isToday && w > f && f >= kOneMinute;
    // A weekly occurrence that just passed has moved Ostal on to the next one: its fraction
    // is then within a minute of a whole day.
    const bool weeklyDue = isToday && f >= 1 - kOneMinute;
    const bool datedDue = IsDated(e) && -kOneMinute <= e.Ostal && e.Ostal <= 0;
    return pastToday || warning || weeklyDue || datedDue;
}

} // namespace

TickOutcome SchedulerTick(EventList& ListSob, const Options& options, DateTime now) {
    ObnovOstal(ListSob, now);
    const std::int32_t today = DayNumber(now);
    const DateTime timeOfDay = TimeOfDay(now);
    TickOutcome outcome;
    outcome.weekday = IsoWeekday(today);

    for (std::size_t i = 0; i < ListSob.size();) {
        AListSob& e = *ListSob[i];
        if (e.BilSoob) {
            // Re-armed in the last minute before its occurrence, so the due alert can fire.
            if (0 <= e.Ostal && e.Ostal < kOneMinute) {
                e.BilSoob = false;
                outcome.rearmed.push_back(e.Name);
            }
        } else if (bool warning = false;
                   ShouldFire(e, options, outcome.weekday, today, timeOfDay, warning)) {
            e.BilSoob = true;
            outcome.fired.push_back({warning, e.Name, e.Time, e.Date});
        }
        if (options.Check_UdalProshSob && IsDated(e) && e.Ostal < 0) {
            outcome.removed.push_back(e.Name);
            ListSob.erase(ListSob.begin() + static_cast<std::ptrdiff_t>(i));
            continue; // the next event has moved into this place
        }
        ++i;
    }
    return outcome;
}

std::u16string ReminderWhenText(const Firing& firing, int weekday, const LanguageTable& table,
                                const ShortDateText& shortDate, const LongTimeText& longTime) {
    std::u16string text;
    if (firing.Date < kDatedEventDay)
        text = StrokaYazika(table, kLineToday) + u" " + StrokaYazika(table, kLineToday + weekday);
    else
        text = shortDate(firing.Date);
    return text + u" " + longTime(firing.Time);
}

std::u16string FiredEntryName(const Firing& firing, const LanguageTable& table) {
    if (firing.warning)
        return StrokaYazika(table, kLineWarning) + u" - " + firing.Name;
    return firing.Name;
}

std::u16string FiringAlertText(const Firing& firing, int weekday, const LanguageTable& table,
                               const ShortDateText& shortDate, const LongTimeText& longTime) {
    return ReminderAlertText(firing.warning, StrokaYazika(table, kLineWarning),
                             ReminderWhenText(firing, weekday, table, shortDate, longTime),
                             firing.Name);
}

} // namespace qm::core
