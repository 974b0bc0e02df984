#pragma once

#include "notifier/core/language.h"
#include "notifier/core/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

using EventList = std::vector<std::unique_ptr<ReminderEvent>>;

// A `Date` at or above this marks a dated event; below it the event is weekly.
inline constexpr std::int32_t kDatedEventDay = 10000;
// One hour as the events list has always written it; the near-colour and the remaining text
// switch at this value.
inline constexpr double kOneHour = 0.0416667;
inline constexpr double kOneMinute = 1.0 / 1440.0;

// Dates in the system's short format; the window hands its locale's, tests a fixed one.
using ShortDateText = std::function<std::u16string(std::int32_t day)>;
// A time of day (a fraction of a day) in the system's long time format.
using LongTimeText = std::function<std::u16string(DateTime time)>;

inline bool isDated(const ReminderEvent& e) {
    return e.day >= kDatedEventDay;
}

// Whole days since 30 December 1899 (the floor, so times before it count back), and the time of
// day of a date-time.
std::int32_t dayNumber(DateTime t);
DateTime timeOfDayOf(DateTime t);
// The ISO weekday of a day number: 1 Monday to 7 Sunday.
int isoWeekday(std::int32_t day);

// Bit i set for each weekday i (1..7) set in weekdays; bit 0 always clear.
std::uint8_t weekdayMask(const ReminderEvent& e);
// Whether the event can ever happen: a date, or at least one weekday. Only a damaged state
// file gives an event neither.
bool hasOccurrence(const ReminderEvent& e);

// Days until the event's next occurrence. Dated: negative once past. Weekly:
// within (0, 7]; an occurrence at exactly `now` counts as passed. An event with neither a date
// nor a weekday has no occurrence and yields 0, which no rule of the scheduler fires on.
double daysUntilNext(const ReminderEvent& e, DateTime now);
// Every event's remaining, in list order.
void updateRemaining(EventList& events, DateTime now);

// A fraction of a day as "hh:nn" and as "nn:ss", rounded to the millisecond first and
// then cut, as the clock texts of the list have always read.
std::u16string hoursMinutes(double days);
std::u16string minutesSeconds(double days);

// "hh:nn", then two spaces and the date for a dated event, or ", " and the short
// name (lines 54 to 60) of each weekday set, Monday first.
std::u16string eventWhenText(const ReminderEvent& e, const LanguageTable& table,
                             const ShortDateText& shortDate);
// "n день/дня/дней hh:nn" above a day (the word by n alone, lines 69 to 71),
// "hh:nn" above an hour, "nn:ss" below; "- " in front when past.
std::u16string remainingText(double remaining, const LanguageTable& table);

enum class RowColour { Default, Near, Past };
// Light green from 0 to an hour, red when past.
RowColour eventRowColour(double remaining);

// ---- The editor ----

// Spaces of the time field become zeros, so a blank field reads 00:00.
std::u16string normaliseTimeField(std::u16string_view text);
// "hh:mm" (hours 0-23, one or two digits; minutes 00-59) as a fraction of a day; none when the
// text is anything else.
std::optional<DateTime> parseTimeField(std::u16string_view text);

// What the editor holds, as the window reads it.
struct EventEditor {
    std::u16string name;     // eventNameEdit as typed
    std::u16string timeText; // eventTimeEdit, normalised or not
    std::int32_t dateDay =
        0; // eventDateEdit parsed with the short date format; 0 when it does not parse
    std::array<bool, 8> weekdays{}; // [1] Monday .. [7] Sunday
};

struct EventCheck {
    bool ok = false;
    std::u16string message; // the warning to show when refused; empty when refused silently
};

// May the editor's content be stored, as a new event (editIndex none) or over
// the event at editIndex? Refuses silently an empty name, a time that does not parse, or neither
// a date nor a weekday; refuses with a warning the same event again, and a namesake (any letter
// case) that shares a weekday with it, whatever the times.
EventCheck validateEvent(const EventEditor& editor, const EventList& events,
                         std::optional<std::size_t> editIndex, const LanguageTable& table);

// The editor's content into the event. Ticked weekdays make a weekly event and the
// date is ignored; without them the date is taken. remaining and announced are left to the caller.
void fillEvent(ReminderEvent& e, const EventEditor& editor);

// ---- Sorting ----

struct EventSort {
    int column = 0;
    bool descending = false;
};

// A click on the remembered column turns the direction round (so the
// very first click on column 0 sorts descending), a click on another column sorts it ascending.
// Column 0 orders by time of day only, 1 by name without regard to case, 2 by remaining. Returns
// false and changes nothing for an empty list or a column that is not there.
bool sortEvents(EventList& events, EventSort& sort, int column);

} // namespace qm::core
