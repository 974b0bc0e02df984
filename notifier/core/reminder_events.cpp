#include "notifier/core/reminder_events.h"

#include "notifier/core/text.h"
#include "notifier/core/upper_case.h"

#include <algorithm>
#include <cmath>

namespace qm::core {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Lines of the language table the events use.
constexpr int kLineExists = 43;
constexpr int kLineFirstWeekdayShort = 54; // Пн .. Вс: 54 to 60
constexpr int kLineDay = 69;
constexpr int kLineDays2to4 = 70;
constexpr int kLineDays5up = 71;

// Milliseconds into the day of a date-time's time part: rounded to the millisecond, then the
// whole days dropped.
// A damaged state file may hold any double; what is not a time reads as midnight.
std::int64_t millisecondsOfDay(double days) {
    const double fraction = std::fabs(days) - std::floor(std::fabs(days));
    if (!std::isfinite(fraction))
        return 0;
    return std::llround(fraction * kMsPerDay) % kMsPerDay;
}

// Orders doubles with NaN (only a damaged file gives one) first, so sorting stays well defined.
bool lessWithNaN(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && !std::isnan(b);
    return a < b;
}

void appendTwoDigits(std::u16string& out, std::int64_t value) {
    out += static_cast<char16_t>(u'0' + (value / 10) % 10);
    out += static_cast<char16_t>(u'0' + value % 10);
}

std::u16string decimal(std::int64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    return digits;
}

} // namespace

std::int32_t dayNumber(DateTime t) {
    return static_cast<std::int32_t>(std::floor(t));
}

DateTime timeOfDayOf(DateTime t) {
    return t - std::floor(t);
}

int isoWeekday(std::int32_t day) {
    // Day 0, 30 December 1899, was a Saturday.
    const int shifted = static_cast<int>(((static_cast<std::int64_t>(day) + 5) % 7 + 7) % 7);
    return shifted + 1;
}

std::uint8_t weekdayMask(const ReminderEvent& e) {
    std::uint8_t mask = 0;
    for (int i = 1; i <= 7; ++i)
        if (e.weekdays[static_cast<std::size_t>(i)])
            mask = static_cast<std::uint8_t>(mask | (1u << i));
    return mask;
}

bool hasOccurrence(const ReminderEvent& e) {
    return isDated(e) || weekdayMask(e) != 0;
}

double daysUntilNext(const ReminderEvent& e, DateTime now) {
    if (isDated(e))
        return static_cast<double>(e.day) + e.timeOfDay - now;
    const std::int32_t today = dayNumber(now);
    const int d0 = isoWeekday(today);
    for (int k = 0; k <= 7; ++k) {
        const int weekday = (d0 + k - 1) % 7 + 1;
        if (!e.weekdays[static_cast<std::size_t>(weekday)])
            continue;
        const double r = static_cast<double>(today + k) + e.timeOfDay - now;
        if (r > 0)
            return r;
    }
    return 0; // no weekday at all: nothing to wait for
}

void updateRemaining(EventList& events, DateTime now) {
    for (auto& e : events)
        e->remaining = daysUntilNext(*e, now);
}

std::u16string hoursMinutes(double days) {
    const std::int64_t ms = millisecondsOfDay(days);
    std::u16string text;
    appendTwoDigits(text, ms / 3'600'000);
    text += u':';
    appendTwoDigits(text, ms / 60'000 % 60);
    return text;
}

std::u16string minutesSeconds(double days) {
    const std::int64_t ms = millisecondsOfDay(days);
    std::u16string text;
    appendTwoDigits(text, ms / 60'000 % 60);
    text += u':';
    appendTwoDigits(text, ms / 1000 % 60);
    return text;
}

std::u16string eventWhenText(const ReminderEvent& e, const LanguageTable& table,
                             const ShortDateText& shortDate) {
    std::u16string text = hoursMinutes(e.timeOfDay);
    if (isDated(e)) {
        text += u"  ";
        text += shortDate(e.day);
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

std::u16string remainingText(double remaining, const LanguageTable& table) {
    const double a = std::fabs(remaining);
    if (!std::isfinite(a))
        return {}; // a time no clock reaches: nothing to count down
    std::u16string text;
    if (a > 1) {
        const auto n = static_cast<std::int64_t>(std::min(a, 1e15));
        const int word = n == 1 ? kLineDay : n <= 4 ? kLineDays2to4 : kLineDays5up;
        text = decimal(n) + u" " + languageLine(table, word) + u" " + hoursMinutes(a);
    } else if (a > kOneHour) {
        text = hoursMinutes(a);
    } else {
        text = minutesSeconds(a);
    }
    if (remaining < 0)
        text.insert(0, u"- ");
    return text;
}

RowColour eventRowColour(double remaining) {
    if (remaining < 0)
        return RowColour::Past;
    if (remaining <= kOneHour)
        return RowColour::Near;
    return RowColour::Default;
}

std::u16string normaliseTimeField(std::u16string_view text) {
    std::u16string out(text);
    std::replace(out.begin(), out.end(), u' ', u'0');
    return out;
}

std::optional<DateTime> parseTimeField(std::u16string_view text) {
    const auto colon = text.find(u':');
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
    return values[0] / 24.0 + values[1] / 1440.0;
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
    scratch.weekdays = editor.weekdays;
    scratch.weekdays[0] = false;
    const std::uint8_t mask = weekdayMask(scratch);
    const std::int32_t date = editor.dateDay;
    if (mask == 0 && date < kDatedEventDay)
        return {};

    const std::u16string upperName = upperCaseText(name);
    const std::u16string exists = languageLine(table, kLineExists);
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (editIndex && *editIndex == i)
            continue;
        const ReminderEvent& other = *events[i];
        if (upperCaseText(other.name) != upperName)
            continue;
        if (other.timeOfDay == *time && weekdayMask(other) == mask && other.day == date)
            return {false, other.name + u" " + exists};
        if (other.day < kDatedEventDay && date < kDatedEventDay) {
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
    e.timeOfDay = parseTimeField(normaliseTimeField(editor.timeText)).value_or(0);
    e.day = 0;
    e.weekdays = editor.weekdays;
    e.weekdays[0] = false;
    if (weekdayMask(e) == 0)
        e.day = editor.dateDay;
}

bool sortEvents(EventList& events, EventSort& sort, int column) {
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
            return lessWithNaN(a->timeOfDay, b->timeOfDay);
        case 1:
            return compareTextNoCase(a->name, b->name) < 0;
        default:
            return lessWithNaN(a->remaining, b->remaining);
        }
    };
    if (sort.descending)
        std::sort(events.begin(), events.end(),
                  [&less](const auto& a, const auto& b) { return less(b, a); });
    else
        std::sort(events.begin(), events.end(), less);
    return true;
}

} // namespace qm::core
