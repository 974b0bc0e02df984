/*
 * Works out when each reminder event next occurs, formats the list's time texts, checks and copies
 * the editor's content, and sorts the list. updateRemaining stores each event's time to its next
 * occurrence in remaining, which remainingText, eventRowColour and the sort on column 2 then read.
 * validateEvent and fillEvent read the time field the same way, first normalising it and then
 * parsing it, so whatever validateEvent accepts is exactly what fillEvent stores. Language lines
 * are looked up by the fixed numbers below.
 */
#include "notifier/core/reminder_events.h"

#include "notifier/core/text.h"
#include "notifier/core/upper_case.h"

#include <algorithm>

namespace qm::core {
namespace {

// Lines of the language table the events use.
constexpr int kLineExists = 43;
constexpr int kLineFirstWeekdayShort = 54; // Пн .. Вс: 54 to 60
constexpr int kLineDay = 69;
constexpr int kLineDays2to4 = 70;
constexpr int kLineDays5up = 71;

// The part of a span within its last day, without the sign.
std::chrono::milliseconds withinDay(TimeSpan time) {
    // The remainder of a duration keeps the sign of the span, so -25h gives -1h; negating it
    // yields 1h.
    const TimeSpan part = time % std::chrono::days{1};
    return part < TimeSpan::zero() ? -part : part;
}

void appendTwoDigits(std::u16string& out, std::int64_t value) {
    // Only the last two digits are written; callers pass values below 100 (hours below 24, minutes
    // and seconds below 60).
    out += static_cast<char16_t>(u'0' + (value / 10) % 10);
    out += static_cast<char16_t>(u'0' + value % 10);
}

std::u16string decimal(std::int64_t value) {
    std::u16string digits;
    // A do-while, so that zero still gives "0". remainingText only passes the non-negative day
    // count.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    return digits;
}

} // namespace

std::uint8_t weekdayMask(const ReminderEvent& e) {
    std::uint8_t mask = 0;
    // Starts at 1, so slot 0 never sets a bit.
    for (int i = 1; i <= 7; ++i)
        if (e.weekdays[static_cast<std::size_t>(i)])
            mask = static_cast<std::uint8_t>(mask | (1u << i));
    return mask;
}

bool hasOccurrence(const ReminderEvent& e) {
    return isDated(e) || weekdayMask(e) != 0;
}

TimeSpan timeUntilNext(const ReminderEvent& e, LocalTime now) {
    if (e.date)
        return atTimeOfDay(*e.date, e.timeOfDay) - now;
    const LocalDay today = dayOf(now);
    const int d0 = isoWeekday(today);
    for (int k = 0; k <= 7; ++k) {
        // Walks forward from today's ISO weekday. For Friday (5) and k = 3: (5 + 3 - 1) % 7 + 1 =
        // 1, Monday. k = 7 reaches today's weekday a week on, so an occurrence earlier today is
        // still found.
        const int weekday = (d0 + k - 1) % 7 + 1;
        if (!e.weekdays[static_cast<std::size_t>(weekday)])
            continue;
        const TimeSpan r = atTimeOfDay(today + std::chrono::days{k}, e.timeOfDay) - now;
        // Only a strictly positive wait counts, so an occurrence at exactly now moves on to the
        // next one.
        if (r > TimeSpan::zero())
            return r;
    }
    return TimeSpan::zero(); // no weekday at all: nothing to wait for
}

void updateRemaining(EventList& events, LocalTime now) {
    for (auto& e : events)
        e->remaining = timeUntilNext(*e, now);
}

std::u16string hoursMinutes(TimeSpan time) {
    const auto ms = withinDay(time);
    std::u16string text;
    appendTwoDigits(text, std::chrono::floor<std::chrono::hours>(ms).count());
    text += u':';
    appendTwoDigits(text, std::chrono::floor<std::chrono::minutes>(ms).count() % 60);
    return text;
}

std::u16string minutesSeconds(TimeSpan time) {
    const auto ms = withinDay(time);
    std::u16string text;
    // The hours are dropped by % 60: 1h05m30s reads "05:30". remainingText uses this only for
    // spans of an hour or less.
    appendTwoDigits(text, std::chrono::floor<std::chrono::minutes>(ms).count() % 60);
    text += u':';
    appendTwoDigits(text, std::chrono::floor<std::chrono::seconds>(ms).count() % 60);
    return text;
}

std::u16string eventWhenText(const ReminderEvent& e, const LanguageTable& table,
                             const ShortDateText& shortDate) {
    std::u16string text = hoursMinutes(e.timeOfDay);
    if (e.date) {
        text += u"  ";
        text += shortDate(*e.date);
        return text;
    }
    for (int i = 1; i <= 7; ++i) {
        if (e.weekdays[static_cast<std::size_t>(i)]) {
            text += u", ";
            text += languageLine(table, kLineFirstWeekdayShort + i - 1);
        }
    }
    return text;
}

std::u16string remainingText(TimeSpan remaining, const LanguageTable& table) {
    const TimeSpan a = remaining < TimeSpan::zero() ? -remaining : remaining;
    std::u16string text;
    // Example: a = 2 days 3h10m gives n = 2, the kLineDays2to4 word and "03:10". A span just over
    // one day gives n = 1.
    if (a > std::chrono::days{1}) {
        const auto n = std::chrono::floor<std::chrono::days>(a).count();
        // The word depends on n alone: 21 gets the same word as 5.
        const int word = n == 1 ? kLineDay : n <= 4 ? kLineDays2to4 : kLineDays5up;
        text = decimal(n) + u" " + languageLine(table, word) + u" " + hoursMinutes(a);
    } else if (a > std::chrono::hours{1}) {
        text = hoursMinutes(a);
    } else {
        text = minutesSeconds(a);
    }
    // The text is built from the absolute value; the sign is only put in front afterwards.
    if (remaining < TimeSpan::zero())
        text.insert(0, u"- ");
    return text;
}

RowColour eventRowColour(TimeSpan remaining) {
    if (remaining < TimeSpan::zero())
        return RowColour::Past;
    // A remaining of exactly zero counts as Near, not Past.
    if (remaining <= std::chrono::hours{1})
        return RowColour::Near;
    return RowColour::Default;
}

std::u16string normaliseTimeField(std::u16string_view text) {
    std::u16string out(text);
    // " 9:05" becomes "09:05", and a blank "  :  " becomes "00:00".
    std::replace(out.begin(), out.end(), u' ', u'0');
    return out;
}

std::optional<TimeOfDay> parseTimeField(std::u16string_view text) {
    const auto colon = text.find(u':');
    // The colon must stand at index 1 or 2 and be followed by exactly two characters. "7:30"
    // passes; "123:00", "7:5" and ":30" are refused.
    if (colon == std::u16string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3)
        return std::nullopt;
    int values[2] = {0, 0};
    const std::u16string_view parts[2] = {text.substr(0, colon), text.substr(colon + 1)};
    for (int p = 0; p < 2; ++p) {
        for (const char16_t c : parts[p]) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
            values[p] = values[p] * 10 + (c - u'0');
        }
    }
    if (values[0] > 23 || values[1] > 59)
        return std::nullopt;
    return std::chrono::hours{values[0]} + std::chrono::minutes{values[1]};
}

EventCheck validateEvent(const EventEditor& editor, const EventList& events,
                         std::optional<std::size_t> editIndex, const LanguageTable& table) {
    const std::u16string name = trimmed(editor.name);
    if (name.empty())
        return {};
    const auto time = parseTimeField(normaliseTimeField(editor.timeText));
    if (!time)
        return {};
    ReminderEvent scratch;
    // The scratch event holds only the weekdays, so that weekdayMask and the shared-weekday test
    // can run on it. Slot 0 is cleared so it never counts.
    scratch.weekdays = editor.weekdays;
    scratch.weekdays[0] = false;
    const std::uint8_t mask = weekdayMask(scratch);
    const OptionalDay& date = editor.date;
    // A date earlier than kFirstEventDate counts as no date, as it does in fillEvent.
    const bool eventDate = date && *date >= kFirstEventDate;
    if (mask == 0 && !eventDate)
        return {};

    const std::u16string upperName = upperCaseText(name);
    const std::u16string exists = languageLine(table, kLineExists);
    for (std::size_t i = 0; i < events.size(); ++i) {
        // The event being edited is skipped, so storing it unchanged is not reported as a
        // duplicate of itself.
        if (editIndex && *editIndex == i)
            continue;
        const ReminderEvent& other = *events[i];
        // Names are compared after upper-casing, so "Gym" and "GYM" are namesakes.
        if (upperCaseText(other.name) != upperName)
            continue;
        if (other.timeOfDay == *time && weekdayMask(other) == mask && other.date == date)
            return {false, other.name + u" " + exists};
        // The shared-weekday rule applies only when both events are weekly.
        if (!other.date && !eventDate) {
            // A weekly namesake on a common weekday would ring twice that day, whatever the time.
            for (int d = 1; d <= 7; ++d) {
                const auto day = static_cast<std::size_t>(d);
                if (other.weekdays[day] && scratch.weekdays[day])
                    return {false, other.name + u" - " +
                                       languageLine(table, kLineFirstWeekdayShort + d - 1) +
                                       u" - " + exists};
            }
        }
    }
    return {true, {}};
}

void fillEvent(ReminderEvent& e, const EventEditor& editor) {
    e.name = trimmed(editor.name);
    // validateEvent refuses a time that does not parse, so the zero fallback only matters when
    // this is called without that check.
    e.timeOfDay = parseTimeField(normaliseTimeField(editor.timeText)).value_or(TimeOfDay::zero());
    e.date.reset();
    e.weekdays = editor.weekdays;
    e.weekdays[0] = false;
    // Ticked weekdays win: the date is kept only when no weekday is set.
    if (weekdayMask(e) == 0 && editor.date && *editor.date >= kFirstEventDate)
        e.date = editor.date;
}

bool sortEvents(EventList& events, EventSort& sort, int column) {
    // Only columns 0 to 2 exist.
    if (events.empty() || column < 0 || column > 2)
        return false;
    if (column == sort.column) {
        sort.descending = !sort.descending;
    } else {
        sort.column = column;
        sort.descending = false;
    }
    auto less = [column](const std::unique_ptr<ReminderEvent>& a,
                         const std::unique_ptr<ReminderEvent>& b) {
        switch (column) {
        case 0:
            return a->timeOfDay < b->timeOfDay;
        case 1:
            return compareTextNoCase(a->name, b->name) < 0;
        default:
            return a->remaining < b->remaining;
        }
    };
    // std::sort is not stable, so events with equal keys may change places on each click.
    if (sort.descending)
        std::sort(events.begin(), events.end(),
                  [&less](const auto& a, const auto& b) { return less(b, a); });
    else
        std::sort(events.begin(), events.end(), less);
    return true;
}

} // namespace qm::core
