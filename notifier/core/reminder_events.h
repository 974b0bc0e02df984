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

using EventList = std::vector<std::unique_ptr<AListSob>>;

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

inline bool IsDated(const AListSob& e) {
    return e.Date >= kDatedEventDay;
}

// Whole days since 30 December 1899 (the floor, so times before it count back), and the time of
// day of a date-time.
std::int32_t DayNumber(DateTime t);
DateTime TimeOfDay(DateTime t);
// The ISO weekday of a day number: 1 Monday to 7 Sunday.
int IsoWeekday(std::int32_t day);

// Bit i set for each weekday i (1..7) set in DnNedel; bit 0 always clear.
std::uint8_t WeekdayMask(const AListSob& e);
// Whether the event can ever happen: a date, or at least one weekday. Only a damaged state
// file gives an event neither.
bool HasOccurrence(const AListSob& e);

// `RaschetOstal`: days until the event's next occurrence. Dated: negative once past. Weekly:
// within (0, 7]; an occurrence at exactly `now` counts as passed. An event with neither a date
// nor a weekday has no occurrence and yields 0, which no rule of the scheduler fires on.
double RaschetOstal(const AListSob& e, DateTime now);
// `ObnovOstal`: every event's Ostal, in list order.
void ObnovOstal(EventList& events, DateTime now);

// A fraction of a day as "hh:nn" and as "nn:ss", rounded to the millisecond first and then cut,
// as the clock texts of the list have always read.
std::u16string HoursMinutes(double days);
std::u16string MinutesSeconds(double days);

// `TextVremSob`: "hh:nn", then two spaces and the date for a dated event, or ", " and the short
// name (lines 54 to 60) of each weekday set, Monday first.
std::u16string TextVremSob(const AListSob& e, const LanguageTable& table,
                           const ShortDateText& shortDate);
// `TextOstal`: "n день/дня/дней hh:nn" above a day (the word by n alone, lines 69 to 71),
// "hh:nn" above an hour, "nn:ss" below; "- " in front when past.
std::u16string TextOstal(double Ostal, const LanguageTable& table);

enum class RowColour { Default, Near, Past };
// Light green from 0 to an hour, red when past.
RowColour SobRowColour(double Ostal);

// ---- The editor ----

// Spaces of the time field become zeros, so a blank field reads 00:00.
std::u16string NormaliseTimeField(std::u16string_view text);
// "hh:mm" (hours 0-23, one or two digits; minutes 00-59) as a fraction of a day; none when the
// text is anything else.
std::optional<DateTime> ParseTimeField(std::u16string_view text);

// What the editor holds, as the window reads it.
struct EventEditor {
    std::u16string name;     // Edit_Sob as typed
    std::u16string timeText; // Time_Sob, normalised or not
    std::int32_t dateDay =
        0; // Date_Sob parsed with the short date format; 0 when it does not parse
    std::array<bool, 8> weekdays{}; // [1] Monday .. [7] Sunday
};

struct EventCheck {
    bool ok = false;
    std::u16string message; // the warning to show when refused; empty when refused silently
};

// `ProverkaSob`: may the editor's content be stored, as a new event (editIndex none) or over
// the event at editIndex? Refuses silently an empty name, a time that does not parse, or neither
// a date nor a weekday; refuses with a warning the same event again, and a namesake (any letter
// case) that shares a weekday with it, whatever the times.
EventCheck ProverkaSob(const EventEditor& editor, const EventList& events,
                       std::optional<std::size_t> editIndex, const LanguageTable& table);

// `ZapolnSob`: the editor's content into the event. Ticked weekdays make a weekly event and the
// date is ignored; without them the date is taken. Ostal and BilSoob are left to the caller.
void ZapolnSob(AListSob& e, const EventEditor& editor);

// ---- Sorting ----

struct SobSort {
    int column = 0;
    bool descending = false;
};

// `ListView_SobColumnClick`: a click on the remembered column turns the direction round (so the
// very first click on column 0 sorts descending), a click on another column sorts it ascending.
// Column 0 orders by time of day only, 1 by name without regard to case, 2 by Ostal. Returns
// false and changes nothing for an empty list or a column that is not there.
bool SortEvents(EventList& events, SobSort& sort, int column);

} // namespace qm::core
