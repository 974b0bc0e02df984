/*
 * Tests the reminder event helpers, built with the shared test builders (at, clock, dated, weekly,
 * event, listOf, kTuesday, russianTable). Day arithmetic counts days from kDayZero with ISO
 * weekdays 1–7. timeUntilNext and updateRemaining give each event its signed time to the next
 * occurrence. The text helpers render that span and the event's time, date or weekdays in Russian.
 * Editor input passes through normaliseTimeField, parseTimeField, validateEvent and fillEvent
 * before it becomes an event. sortEvents orders the list by a remembered column and direction.
 */
#include "notifier/core/reminder_events.h"
#include "notifier/core/text.h"
#include "tests/unit/core/reminder_test_events.h"

#include <gtest/gtest.h>
#include <limits>

namespace qm::core {
namespace {

using namespace qm::core::test;
using std::chrono::days;
using std::chrono::hours;
using std::chrono::milliseconds;

// A date printed as "day" plus its day count keeps the expected strings free of any calendar
// format. kTuesday prints as day46000.
std::u16string fixedDate(LocalDay day) {
    return u"day" + fromUtf8(dayCount(day));
}

TEST(ReminderDays, WeekdaysAndDayParts) {
    EXPECT_EQ(isoWeekday(kDayZero), 6);           // 30 December 1899, a Saturday
    EXPECT_EQ(isoWeekday(kDayZero + days{2}), 1); // 1 January 1900, a Monday
    EXPECT_EQ(isoWeekday(kTuesday), 2);
    EXPECT_EQ(isoWeekday(kTuesday + days{5}), 7);
    // The Friday before kDayZero checks that negative day offsets still wrap into 1..7.
    EXPECT_EQ(isoWeekday(kDayZero - days{1}), 5);
    EXPECT_EQ(dayOf(at(kTuesday, 23, 59, 59)), kTuesday);
    // 18:00 on the day before kDayZero is 0.25 days before it. dayOf must floor to that earlier
    // day, not truncate toward kDayZero.
    EXPECT_EQ(dayOf(at(kDayZero, 18, 0) - days{1}), kDayZero - days{1});
    EXPECT_EQ(timeOfDayOf(at(kTuesday, 6, 0)), hours{6});
}

// All rows are measured from Tuesday 12:00. For weekdays {1, 4, 6} at 08:00, Monday has passed and
// Thursday 08:00 is 2 days minus 4 hours away. A dated event in the past stays negative rather
// than moving forward.
TEST(DaysUntilNext, NextOccurrence) {
    const LocalTime now = at(kTuesday, 12, 0);
    struct Row {
        const char* name;
        ReminderEvent event;
        TimeSpan expected;
    } rows[] = {
        {"dated later today", dated(u"x", clock(14, 0), kTuesday), hours{2}},
        {"dated two days on", dated(u"x", clock(12, 0), kTuesday + days{2}), days{2}},
        {"dated yesterday is negative", dated(u"x", clock(12, 0), kTuesday - days{1}), -days{1}},
        {"weekly today later", weekly(u"x", clock(13, 0), {2}), hours{1}},
        {"weekly today passed: next week", weekly(u"x", clock(11, 0), {2}), days{7} - hours{1}},
        {"weekly at this very instant counts as passed", weekly(u"x", clock(12, 0), {2}), days{7}},
        {"weekly picks the nearest day", weekly(u"x", clock(8, 0), {1, 4, 6}), days{2} - hours{4}},
        {"weekly tomorrow", weekly(u"x", clock(0, 0), {3}), hours{12}},
        {"neither date nor weekday waits for nothing", event(u"x", clock(12, 0)), TimeSpan::zero()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(timeUntilNext(r.event, now), r.expected) << r.name;
}

TEST(DaysUntilNext, UpdateRemainingRecomputesEveryEvent) {
    EventList list = listOf({dated(u"a", clock(13, 0), kTuesday), weekly(u"b", clock(13, 0), {3})});
    // The dated event is 1 hour away; the Wednesday one is 1 day and 1 hour away.
    updateRemaining(list, at(kTuesday, 12, 0));
    EXPECT_EQ(list[0]->remaining, hours{1});
    EXPECT_EQ(list[1]->remaining, days{1} + hours{1});
}

// Days take "день" for 1, "дня" for 2 to 4 and "дней" from 5, looking at n itself, so 21 and 22
// also take "дней". Under a day the rest shows as hh:mm, and under an hour as mm:ss, so 59 min 7 s
// prints "59:07". Milliseconds are dropped, and negative spans get a "- " prefix.
TEST(RemainingText, WordsAndFormats) {
    struct Row {
        TimeSpan remaining;
        std::u16string expected;
    } rows[] = {
        {days{2} + clock(5, 30), u"2 дня 05:30"},
        {days{1} + clock(0, 1), u"1 день 00:01"},
        {days{4} + clock(23, 0), u"4 дня 23:00"},
        {days{5} + milliseconds{8640}, u"5 дней 00:00"},
        {days{21} + clock(1, 0), u"21 дней 01:00"}, // the word follows n alone
        {days{22} + clock(1, 0), u"22 дней 01:00"},
        {clock(1, 30), u"01:30"},
        {hours{1} + milliseconds{3}, u"01:00"},
        {clock(0, 59) + std::chrono::seconds{7}, u"59:07"},
        {TimeSpan::zero(), u"00:00"},
        {-(days{3} + clock(2, 0)), u"- 3 дня 02:00"},
        {-clock(0, 2), u"- 02:00"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(remainingText(r.remaining, russianTable()), r.expected) << r.remaining.count();
}

TEST(RemainingText, WeeklyEventWhoseTimePassedAMinuteAgo) {
    const ReminderEvent e = weekly(u"x", clock(9, 0), {2});
    // Tuesday 09:00 seen at 09:01 is next week: 7 days minus 1 minute, printed as 6 days 23:59.
    EXPECT_EQ(remainingText(timeUntilNext(e, at(kTuesday, 9, 1)), russianTable()), u"6 дней 23:59");
}

// Weekdays are listed Monday first whatever order they were ticked in. A dated event shows the
// time, two spaces, then the date. An event with neither shows only its time.
TEST(EventWhenText, TimeThenDateOrWeekdays) {
    EXPECT_EQ(eventWhenText(weekly(u"x", clock(7, 0), {5, 1, 3}), russianTable(), fixedDate),
              u"07:00, Пн, Ср, Пт");
    EXPECT_EQ(eventWhenText(dated(u"x", clock(23, 5), kTuesday), russianTable(), fixedDate),
              u"23:05  day46000");
    EXPECT_EQ(eventWhenText(event(u"", clock(0, 0)), russianTable(), fixedDate), u"00:00");
}

// Negative is Past; zero up to and including one hour is Near; anything longer is Default.
TEST(EventRowColour, NearAndPast) {
    EXPECT_EQ(eventRowColour(-milliseconds{1}), RowColour::Past);
    EXPECT_EQ(eventRowColour(TimeSpan::zero()), RowColour::Near);
    EXPECT_EQ(eventRowColour(hours{1}), RowColour::Near);
    EXPECT_EQ(eventRowColour(hours{1} + milliseconds{1}), RowColour::Default);
}

// Normalising turns spaces into zeros, so " 9:30" becomes "09:30" and a blank field becomes
// "00:00". Text without spaces, such as "7:05", is left as typed. Parsing accepts hours 0–23 and
// minutes that are exactly two digits from 00 to 59.
TEST(TimeField, NormaliseAndParse) {
    struct Row {
        std::u16string typed;
        std::u16string normalised;
        std::optional<TimeOfDay> time;
    } rows[] = {
        {u"  :  ", u"00:00", TimeOfDay::zero()},
        {u" 9:30", u"09:30", clock(9, 30)},
        {u"23:59", u"23:59", clock(23, 59)},
        {u"7:05", u"7:05", clock(7, 5)},
        {u"24:00", u"24:00", std::nullopt},
        {u"12:60", u"12:60", std::nullopt},
        {u"1a:00", u"1a:00", std::nullopt},
        {u"12:5", u"12:5", std::nullopt},
        {u"", u"", std::nullopt},
        {u"123:00", u"123:00", std::nullopt},
    };
    for (const Row& r : rows) {
        const std::u16string n = normaliseTimeField(r.typed);
        EXPECT_EQ(n, r.normalised) << toUtf8(r.typed);
        EXPECT_EQ(parseTimeField(n), r.time) << toUtf8(r.typed);
    }
}

// Weekdays index the array by their ISO number 1–7, so it must have a slot for index 7.
EventEditor eventForm(std::u16string name, std::u16string time, OptionalDay date,
                      std::initializer_list<int> weekdays = {}) {
    EventEditor editor;
    editor.name = std::move(name);
    editor.timeText = std::move(time);
    editor.date = date;
    for (int d : weekdays)
        editor.weekdays[static_cast<std::size_t>(d)] = true;
    return editor;
}

// Rows 1 to 4 are refused with no message: a blank name, an unparsable time, or neither a weekday
// nor a usable date. Namesakes are found ignoring case, and the message quotes the stored name. A
// weekly namesake clashes on any shared weekday at any time, and the first shared day in Monday
// order is named. A dated namesake clashes only at the same date and time. editIndex keeps the
// edited row from clashing with itself.
TEST(ValidateEvent, Refusals) {
    const EventList list = listOf({
        weekly(u"Планёрка", clock(9, 0), {1, 3}),
        dated(u"Врач", clock(15, 30), kTuesday + days{3}),
    });
    struct Row {
        const char* name;
        EventEditor editor;
        std::optional<std::size_t> editIndex;
        bool ok;
        std::u16string message;
    } rows[] = {
        {"blank name", eventForm(u"  \t", u"10:00", kTuesday), {}, false, u""},
        {"time does not parse", eventForm(u"Обед", u"25:00", kTuesday), {}, false, u""},
        {"neither date nor weekday", eventForm(u"Обед", u"10:00", {}), {}, false, u""},
        {"a date too early counts as none",
         eventForm(u"Обед", u"10:00", kFirstEventDate - days{1}),
         {},
         false,
         u""},
        {"a new dated event", eventForm(u" Обед ", u"10:00", kTuesday), {}, true, u""},
        {"a blank time is midnight", eventForm(u"Обед", u"  :  ", {}, {2}), {}, true, u""},
        {"the same event again",
         eventForm(u"врач", u"15:30", kTuesday + days{3}),
         {},
         false,
         u"Врач уже существует в списке"},
        {"a namesake on a common weekday at another time",
         eventForm(u"ПЛАНЁРКА", u"18:00", {}, {3, 5}),
         {},
         false,
         u"Планёрка - Ср - уже существует в списке"},
        {"the first common weekday is named",
         eventForm(u"планёрка", u"18:00", {}, {1, 3}),
         {},
         false,
         u"Планёрка - Пн - уже существует в списке"},
        {"a namesake on other weekdays",
         eventForm(u"Планёрка", u"09:00", {}, {2, 4}),
         {},
         true,
         u""},
        {"a dated namesake at another time",
         eventForm(u"Врач", u"16:00", kTuesday + days{3}),
         {},
         true,
         u""},
        {"the edited row is not its own namesake", eventForm(u"Планёрка", u"09:00", {}, {1, 3}), 0,
         true, u""},
        {"another row is", eventForm(u"Планёрка", u"10:00", {}, {3}), 1, false,
         u"Планёрка - Ср - уже существует в списке"},
        // Ticked weekdays make it weekly, but the typed date still counts for the namesake tests.
        {"weekdays with a date pass a weekly namesake",
         eventForm(u"Планёрка", u"09:00", kTuesday, {1}),
         {},
         true,
         u""},
    };
    for (const Row& r : rows) {
        const EventCheck check = validateEvent(r.editor, list, r.editIndex, russianTable());
        EXPECT_EQ(check.ok, r.ok) << r.name;
        EXPECT_EQ(check.message, r.message) << r.name;
    }
    // Validation reads the list only; it neither adds to it nor changes it.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->timeOfDay, clock(9, 0));
}

// fillEvent trims the name and turns a blank time into midnight. Any ticked weekday clears the
// date. A later fill with no weekdays restores the date and empties the weekday mask.
TEST(FillEvent, WeekdaysWinOverTheDate) {
    ReminderEvent e;
    e.announced = true;
    fillEvent(e, eventForm(u"  Зарядка \t", u"  :  ", kTuesday, {6, 7}));
    EXPECT_EQ(e.name, u"Зарядка");
    EXPECT_EQ(e.timeOfDay, TimeOfDay::zero());
    EXPECT_EQ(e.date, std::nullopt);
    // Bit n of the mask stands for ISO weekday n, so Saturday and Sunday give (1 << 6) | (1 << 7).
    EXPECT_EQ(weekdayMask(e), (1 << 6) | (1 << 7));
    EXPECT_TRUE(e.announced); // an edit leaves the announced flag alone

    fillEvent(e, eventForm(u"Зарядка", u" 9:30", kTuesday + days{1}));
    EXPECT_EQ(e.timeOfDay, clock(9, 30));
    EXPECT_EQ(e.date, kTuesday + days{1});
    EXPECT_EQ(weekdayMask(e), 0);
}

// Dates about int32-max days either side of kDayZero must still compute, render and sort. Only the
// far-future text is checked exactly.
TEST(DamagedEvents, FarDatesNeitherCrashNorFire) {
    EventList list = listOf({
        dated(u"far", clock(12, 0), kDayZero + days{std::numeric_limits<std::int32_t>::max()}),
        dated(u"early", clock(12, 0), kDayZero - days{std::numeric_limits<std::int32_t>::max()}),
        weekly(u"late", clock(23, 59), {1, 2, 3, 4, 5, 6, 7}),
    });
    updateRemaining(list, at(kTuesday, 12, 0));
    EXPECT_GT(list[0]->remaining, days{2'000'000'000});
    EXPECT_LT(list[1]->remaining, -days{2'000'000'000});
    for (const auto& e : list) {
        eventWhenText(*e, russianTable(), fixedDate);
        remainingText(e->remaining, russianTable());
    }
    // INT32_MAX days from kDayZero, minus kTuesday's 46000 days at the same 12:00, gives
    // 2147483647 − 46000 = 2147437647 days.
    EXPECT_EQ(remainingText(list[0]->remaining, russianTable()).substr(0, 11), u"2147437647 ");

    EventSort sort;
    // Repeated and switched columns each return true and keep all three events.
    for (int column : {0, 0, 2, 2, 1})
        ASSERT_TRUE(sortEvents(list, sort, column));
    EXPECT_EQ(list.size(), 3u);
}

std::vector<std::u16string> names(const EventList& list) {
    std::vector<std::u16string> names;
    for (const auto& e : list)
        names.push_back(e->name);
    return names;
}

// Column 0 orders by time of day alone and column 2 by remaining time. A repeat click on the
// remembered column reverses the order. Switching to a new column sorts ascending, so column 2
// first gives C (1 day), a (2 days), b (3 days).
TEST(SortEvents, RememberedColumnAndDirection) {
    EventList list = listOf({
        dated(u"b", clock(9, 0), kTuesday),
        dated(u"C", clock(8, 0), kTuesday + days{30}), // later date, earlier time
        weekly(u"a", clock(12, 0), {1}),
    });
    list[0]->remaining = days{3};
    list[1]->remaining = days{1};
    list[2]->remaining = days{2};
    EventSort sort;
    ASSERT_TRUE(sortEvents(list, sort, 0)); // the first click sorts descending
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    ASSERT_TRUE(sortEvents(list, sort, 0)); // by time alone: 08:00 on a later date comes first
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"C", u"b", u"a"}));
    ASSERT_TRUE(sortEvents(list, sort, 1));
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    EXPECT_FALSE(sort.descending);
    ASSERT_TRUE(sortEvents(list, sort, 2));
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"C", u"a", u"b"}));
    ASSERT_TRUE(sortEvents(list, sort, 2));
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));

    EventList empty;
    EventSort untouched;
    // An empty list returns false and leaves EventSort at its initial column.
    EXPECT_FALSE(sortEvents(empty, untouched, 1));
    EXPECT_EQ(untouched.column, 0);
    // Column 3 is out of range: it returns false and leaves the order unchanged.
    EXPECT_FALSE(sortEvents(list, sort, 3));
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));
}

} // namespace
} // namespace qm::core
