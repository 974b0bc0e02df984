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
std::int64_t MillisecondsOfDay(double days) {
    const double fraction = std::fabs(days) - std::floor(std::fabs(days));
    if (!std::isfinite(fraction))
        return 0;
    return std::llround(fraction * kMsPerDay) % kMsPerDay;
}

// Orders doubles with NaN (only a damaged file gives one) first, so sorting stays well defined.
bool LessWithNaN(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && !std::isnan(b);
    return a < b;
}

void AppendTwoDigits(std::u16string& out, std::int64_t value) {
    out += static_cast<char16_t>(u'0' + (value / 10) % 10);
    out += static_cast<char16_t>(u'0' + value % 10);
}

std::u16string Decimal(std::int64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value > 0);
    return digits;
}

} // namespace

std::int32_t DayNumber(DateTime t) {
    return static_cast<std::int32_t>(std::floor(t));
}

DateTime TimeOfDay(DateTime t) {
    return t - std::floor(t);
}

int IsoWeekday(std::int32_t day) {
    // Day 0, 30 December 1899, was a Saturday.
    const int shifted = static_cast<int>(((static_cast<std::int64_t>(day) + 5) % 7 + 7) % 7);
    return shifted + 1;
}

std::uint8_t WeekdayMask(const AListSob& e) {
    std::uint8_t mask = 0;
    for (int i = 1; i <= 7; ++i)
        if (e.DnNedel[static_cast<std::size_t>(i)])
            mask = static_cast<std::uint8_t>(mask | (1u << i));
    return mask;
}

bool HasOccurrence(const AListSob& e) {
    return IsDated(e) || WeekdayMask(e) != 0;
}

double RaschetOstal(const AListSob& e, DateTime now) {
    if (IsDated(e))
        return static_cast<double>(e.Date) + e.Time - now;
    const std::int32_t today = DayNumber(now);
    const int d0 = IsoWeekday(today);
    for (int k = 0; k <= 7; ++k) {
        const int weekday = (d0 + k - 1) % 7 + 1;
        if (!e.DnNedel[static_cast<std::size_t>(weekday)])
            continue;
        const double r = static_cast<double>(today + k) + e.Time - now;
        if (r > 0)
            return r;
    }
    return 0; // no weekday at all: nothing to wait for
}

void ObnovOstal(EventList& events, DateTime now) {
    for (auto& e : events)
        e->Ostal = RaschetOstal(*e, now);
}

std::u16string HoursMinutes(double days) {
    const std::int64_t ms = MillisecondsOfDay(days);
    std::u16string text;
    AppendTwoDigits(text, ms / 3'600'000);
    text += u':';
    AppendTwoDigits(text, ms / 60'000 % 60);
    return text;
}

std::u16string MinutesSeconds(double days) {
    const std::int64_t ms = MillisecondsOfDay(days);
    std::u16string text;
    AppendTwoDigits(text, ms / 60'000 % 60);
    text += u':';
    AppendTwoDigits(text, ms / 1000 % 60);
    return text;
}

std::u16string TextVremSob(const AListSob& e, const LanguageTable& table,
                           const ShortDateText& shortDate) {
    std::u16string text = HoursMinutes(e.Time);
    if (IsDated(e)) {
        text += u"  ";
        text += shortDate(e.Date);
        return text;
    }
    for (int i = 1; i <= 7; ++i) {
        if (e.DnNedel[static_cast<std::size_t>(i)]) {
            text += u", ";
            text += StrokaYazika(table, kLineFirstWeekdayShort + i - 1);
        }
    }
    return text;
}

std::u16string TextOstal(double Ostal, const LanguageTable& table) {
    const double a = std::fabs(Ostal);
    if (!std::isfinite(a))
        return {}; // a time no clock reaches: nothing to count down
    std::u16string text;
    if (a > 1) {
        const auto n = static_cast<std::int64_t>(std::min(a, 1e15));
        const int word = n == 1 ? kLineDay : n <= 4 ? kLineDays2to4 : kLineDays5up;
        text = Decimal(n) + u" " + StrokaYazika(table, word) + u" " + HoursMinutes(a);
    } else if (a > kOneHour) {
        text = HoursMinutes(a);
    } else {
        text = MinutesSeconds(a);
    }
    if (Ostal < 0)
        text.insert(0, u"- ");
    return text;
}

RowColour SobRowColour(double Ostal) {
    if (Ostal < 0)
        return RowColour::Past;
    if (Ostal <= kOneHour)
        return RowColour::Near;
    return RowColour::Default;
}

std::u16string NormaliseTimeField(std::u16string_view text) {
    std::u16string out(text);
    std::replace(out.begin(), out.end(), u' ', u'0');
    return out;
}

std::optional<DateTime> ParseTimeField(std::u16string_view text) {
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

EventCheck ProverkaSob(const EventEditor& editor, const EventList& events,
                       std::optional<std::size_t> editIndex, const LanguageTable& table) {
    const std::u16string name = Trimmed(editor.name);
    if (name.empty())
        return {};
    const auto time = ParseTimeField(NormaliseTimeField(editor.timeText));
    if (!time)
        return {};
    AListSob scratch;
    scratch.DnNedel = editor.weekdays;
    scratch.DnNedel[0] = false;
    const std::uint8_t mask = WeekdayMask(scratch);
    const std::int32_t date = editor.dateDay;
    if (mask == 0 && date < kDatedEventDay)
        return {};

    const std::u16string upperName = UpperCaseText(name);
    const std::u16string exists = StrokaYazika(table, kLineExists);
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (editIndex && *editIndex == i)
            continue;
        const AListSob& other = *events[i];
        if (UpperCaseText(other.Name) != upperName)
            continue;
        if (other.Time == *time && WeekdayMask(other) == mask && other.Date == date)
            return {false, other.Name + u" " + exists};
        if (other.Date < kDatedEventDay && date < kDatedEventDay) {
            // A weekly namesake on a common weekday would ring twice that day, whatever the time.
            for (int d = 1; d <= 7; ++d) {
                const auto day = static_cast<std::size_t>(d);
                if (other.DnNedel[day] && scratch.DnNedel[day])
                    return {false, other.Name + u" - " +
                                       StrokaYazika(table, kLineFirstWeekdayShort + d - 1) +
                                       u" - " + exists};
            }
        }
    }
    return {true, {}};
}

void ZapolnSob(AListSob& e, const EventEditor& editor) {
    e.Name = Trimmed(editor.name);
    e.Time = ParseTimeField(NormaliseTimeField(editor.timeText)).value_or(0);
    e.Date = 0;
    e.DnNedel = editor.weekdays;
    e.DnNedel[0] = false;
    if (WeekdayMask(e) == 0)
        e.Date = editor.dateDay;
}

bool SortEvents(EventList& events, SobSort& sort, int column) {
    if (events.empty() || column < 0 || column > 2)
        return false;
    if (column == sort.column) {
        sort.descending = !sort.descending;
    } else {
        sort.column = column;
        sort.descending = false;
    }
    auto less = [column](const std::unique_ptr<AListSob>& a, const std::unique_ptr<AListSob>& b) {
        switch (column) {
        case 0:
            return LessWithNaN(a->Time, b->Time);
        case 1:
            return CompareTextNoCase(a->Name, b->Name) < 0;
        default:
            return LessWithNaN(a->Ostal, b->Ostal);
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
