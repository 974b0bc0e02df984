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

// The earliest date an event can have: the date field reads an earlier one as no date.
inline constexpr LocalDay kFirstEventDate{std::chrono::year{1927} / 5 / 18};

// Dates in the system's short format; the window hands its locale's, tests a fixed one.
using ShortDateText = std::function<std::u16string(LocalDay day)>;
// A time of day in the system's long time format.
using LongTimeText = std::function<std::u16string(TimeOfDay time)>;

inline bool isDated(const ReminderEvent& e) {
    return e.date.has_value();
}

// Bit i set for each weekday i (1..7) set in weekdays; bit 0 always clear.
std::uint8_t weekdayMask(const ReminderEvent& e);
// Whether the event can ever happen: a date, or at least one weekday. Only a damaged state
// file gives an event neither.
bool hasOccurrence(const ReminderEvent& e);

// The time until the event's next occurrence. Dated: negative once past. Weekly:
// within (0, 7 days]; an occurrence at exactly `now` counts as passed. An event with neither a
// date nor a weekday has no occurrence and yields 0, which no rule of the scheduler fires on.
TimeSpan timeUntilNext(const ReminderEvent& e, LocalTime now);
// Every event's remaining, in list order.
void updateRemaining(EventList& events, LocalTime now);

// The part of a span within its last day as "hh:nn" and as "nn:ss", cut, as the clock texts of
// the list have always read; the sign is dropped.
std::u16string hoursMinutes(TimeSpan time);
std::u16string minutesSeconds(TimeSpan time);

// "hh:nn", then two spaces and the date for a dated event, or ", " and the short
// name (lines 54 to 60) of each weekday set, Monday first.
std::u16string eventWhenText(const ReminderEvent& e, const LanguageTable& table,
                             const ShortDateText& shortDate);
// "n день/дня/дней hh:nn" above a day (the word by n alone, lines 69 to 71),
// "hh:nn" above an hour, "nn:ss" below; "- " in front when past.
std::u16string remainingText(TimeSpan remaining, const LanguageTable& table);

enum class RowColour { Default, Near, Past };
// Light green from 0 to an hour, red when past.
RowColour eventRowColour(TimeSpan remaining);

// ---- The editor ----

// Spaces of the time field become zeros, so a blank field reads 00:00.
std::u16string normaliseTimeField(std::u16string_view text);
// "hh:mm" (hours 0-23, one or two digits; minutes 00-59) as a time of day; none when the text is
// anything else.
std::optional<TimeOfDay> parseTimeField(std::u16string_view text);

// What the editor holds, as the window reads it.
struct EventEditor {
    std::u16string name;     // eventNameEdit as typed
    std::u16string timeText; // eventTimeEdit, normalised or not
    OptionalDay date; // eventDateEdit parsed with the short date format; none when it does not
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
