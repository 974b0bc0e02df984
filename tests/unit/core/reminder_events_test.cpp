#include "notifier/core/reminder_events.h"
#include "notifier/core/text.h"
#include "tests/unit/core/reminder_test_events.h"

#include <gtest/gtest.h>
#include <limits>

namespace qm::core {
namespace {

using namespace qm::core::test;

std::u16string fixedDate(std::int32_t day) {
    return u"day" + fromUtf8(std::to_string(day));
}

TEST(ReminderDays, WeekdaysAndDayParts) {
    EXPECT_EQ(isoWeekday(0), 6); // 30 December 1899, a Saturday
    EXPECT_EQ(isoWeekday(2), 1); // 1 January 1900, a Monday
    EXPECT_EQ(isoWeekday(kTuesday), 2);
    EXPECT_EQ(isoWeekday(kTuesday + 5), 7);
    EXPECT_EQ(isoWeekday(-1), 5);
    EXPECT_EQ(dayNumber(at(kTuesday, 23, 59, 59)), kTuesday);
    EXPECT_EQ(dayNumber(-0.25), -1);
    EXPECT_NEAR(timeOfDayOf(at(kTuesday, 6, 0)), 0.25, 1e-9);
}

TEST(DaysUntilNext, NextOccurrence) {
    const DateTime now = at(kTuesday, 12, 0);
    struct Row {
        const char* name;
        ReminderEvent event;
        double expected;
    } rows[] = {
        {"dated later today", dated(u"x", clock(14, 0), kTuesday), 2 / 24.0},
        {"dated two days on", dated(u"x", clock(12, 0), kTuesday + 2), 2.0},
        {"dated yesterday is negative", dated(u"x", clock(12, 0), kTuesday - 1), -1.0},
        {"weekly today later", weekly(u"x", clock(13, 0), {2}), 1 / 24.0},
        {"weekly today passed: next week", weekly(u"x", clock(11, 0), {2}), 7 - 1 / 24.0},
        {"weekly at this very instant counts as passed", weekly(u"x", clock(12, 0), {2}), 7.0},
        {"weekly picks the nearest day", weekly(u"x", clock(8, 0), {1, 4, 6}), 2 - 4 / 24.0},
        {"weekly tomorrow", weekly(u"x", clock(0, 0), {3}), 0.5},
        {"neither date nor weekday waits for nothing", event(u"x", 0.5), 0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(daysUntilNext(r.event, now), r.expected, 1e-9) << r.name;
}

TEST(DaysUntilNext, UpdateRemainingRecomputesEveryEvent) {
    EventList list = listOf({dated(u"a", clock(13, 0), kTuesday), weekly(u"b", clock(13, 0), {3})});
    updateRemaining(list, at(kTuesday, 12, 0));
    EXPECT_NEAR(list[0]->remaining, 1 / 24.0, 1e-9);
    EXPECT_NEAR(list[1]->remaining, 1 + 1 / 24.0, 1e-9);
}

TEST(RemainingText, WordsAndFormats) {
    struct Row {
        double remaining;
        std::u16string expected;
    } rows[] = {
        {2 + clock(5, 30), u"2 дня 05:30"},
        {1 + clock(0, 1), u"1 день 00:01"},
        {4 + clock(23, 0), u"4 дня 23:00"},
        {5 + clock(0, 0) + 0.0001, u"5 дней 00:00"},
        {21 + clock(1, 0), u"21 дней 01:00"}, // the word follows n alone
        {22 + clock(1, 0), u"22 дней 01:00"},
        {clock(1, 30), u"01:30"},
        {0.0416667 + 1e-6, u"01:00"},
        {clock(0, 59) + 7 / 86400.0, u"59:07"},
        {0, u"00:00"},
        {-(3 + clock(2, 0)), u"- 3 дня 02:00"},
        {-clock(0, 2), u"- 02:00"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(remainingText(r.remaining, russianTable()), r.expected) << r.remaining;
}

TEST(RemainingText, WeeklyEventWhoseTimePassedAMinuteAgo) {
    const ReminderEvent e = weekly(u"x", clock(9, 0), {2});
    EXPECT_EQ(remainingText(daysUntilNext(e, at(kTuesday, 9, 1)), russianTable()), u"6 дней 23:59");
}

TEST(EventWhenText, TimeThenDateOrWeekdays) {
    EXPECT_EQ(eventWhenText(weekly(u"x", clock(7, 0), {5, 1, 3}), russianTable(), fixedDate),
              u"07:00, Пн, Ср, Пт");
    EXPECT_EQ(eventWhenText(dated(u"x", clock(23, 5), kTuesday), russianTable(), fixedDate),
              u"23:05  day46000");
    EXPECT_EQ(eventWhenText(event(u"", clock(0, 0)), russianTable(), fixedDate), u"00:00");
}

TEST(EventRowColour, NearAndPast) {
    EXPECT_EQ(eventRowColour(-1e-9), RowColour::Past);
    EXPECT_EQ(eventRowColour(0), RowColour::Near);
    EXPECT_EQ(eventRowColour(0.0416667), RowColour::Near);
    EXPECT_EQ(eventRowColour(0.0416668), RowColour::Default);
}

TEST(TimeField, NormaliseAndParse) {
    struct Row {
        std::u16string typed;
        std::u16string normalised;
        std::optional<DateTime> time;
    } rows[] = {
        {u"  :  ", u"00:00", 0.0},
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

EventEditor eventForm(std::u16string name, std::u16string time, std::int32_t date,
                      std::initializer_list<int> days = {}) {
    EventEditor editor;
    editor.name = std::move(name);
    editor.timeText = std::move(time);
    editor.dateDay = date;
    for (int d : days)
        editor.weekdays[static_cast<std::size_t>(d)] = true;
    return editor;
}

TEST(ValidateEvent, Refusals) {
    const EventList list = listOf({
        weekly(u"Планёрка", clock(9, 0), {1, 3}),
        dated(u"Врач", clock(15, 30), kTuesday + 3),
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
        {"neither date nor weekday", eventForm(u"Обед", u"10:00", 0), {}, false, u""},
        {"a date too early counts as none", eventForm(u"Обед", u"10:00", 9999), {}, false, u""},
        {"a new dated event", eventForm(u" Обед ", u"10:00", kTuesday), {}, true, u""},
        {"a blank time is midnight", eventForm(u"Обед", u"  :  ", 0, {2}), {}, true, u""},
        {"the same event again",
         eventForm(u"врач", u"15:30", kTuesday + 3),
         {},
         false,
         u"Врач уже существует в списке"},
        {"a namesake on a common weekday at another time",
         eventForm(u"ПЛАНЁРКА", u"18:00", 0, {3, 5}),
         {},
         false,
         u"Планёрка - Ср - уже существует в списке"},
        {"the first common weekday is named",
         eventForm(u"планёрка", u"18:00", 0, {1, 3}),
         {},
         false,
         u"Планёрка - Пн - уже существует в списке"},
        {"a namesake on other weekdays",
         eventForm(u"Планёрка", u"09:00", 0, {2, 4}),
         {},
         true,
         u""},
        {"a dated namesake at another time",
         eventForm(u"Врач", u"16:00", kTuesday + 3),
         {},
         true,
         u""},
        {"the edited row is not its own namesake", eventForm(u"Планёрка", u"09:00", 0, {1, 3}), 0,
         true, u""},
        {"another row is", eventForm(u"Планёрка", u"10:00", 0, {3}), 1, false,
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
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->timeOfDay, clock(9, 0));
}

TEST(FillEvent, WeekdaysWinOverTheDate) {
    ReminderEvent e;
    e.announced = true;
    fillEvent(e, eventForm(u"  Зарядка \t", u"  :  ", kTuesday, {6, 7}));
    EXPECT_EQ(e.name, u"Зарядка");
    EXPECT_EQ(e.timeOfDay, 0.0);
    EXPECT_EQ(e.day, 0);
    EXPECT_EQ(weekdayMask(e), (1 << 6) | (1 << 7));
    EXPECT_TRUE(e.announced); // an edit leaves the announced flag alone

    fillEvent(e, eventForm(u"Зарядка", u" 9:30", kTuesday + 1));
    EXPECT_EQ(e.timeOfDay, clock(9, 30));
    EXPECT_EQ(e.day, kTuesday + 1);
    EXPECT_EQ(weekdayMask(e), 0);
}

TEST(DamagedEvents, OddNumbersFromAFileNeitherCrashNorFire) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EventList list = listOf({
        weekly(u"nan", nan, {2}),
        dated(u"inf", inf, kTuesday),
        dated(u"huge", 1e300, kTuesday),
        dated(u"far", 0.5, std::numeric_limits<std::int32_t>::max()),
        weekly(u"minus", -3.25, {1, 2, 3, 4, 5, 6, 7}),
    });
    updateRemaining(list, at(kTuesday, 12, 0));
    for (const auto& e : list) {
        eventWhenText(*e, russianTable(), fixedDate);
        remainingText(e->remaining, russianTable());
    }
    EXPECT_EQ(remainingText(nan, russianTable()), u"");
    EXPECT_EQ(remainingText(-inf, russianTable()), u"");
    EXPECT_EQ(hoursMinutes(nan), u"00:00");
    EXPECT_EQ(hoursMinutes(1e300), u"00:00");
    EXPECT_EQ(remainingText(1e300, russianTable()).substr(0, 17), u"1000000000000000 ");

    EventSort sort;
    for (int column : {0, 0, 2, 2, 1})
        ASSERT_TRUE(sortEvents(list, sort, column));
    EXPECT_EQ(list.size(), 5u);
}

std::vector<std::u16string> names(const EventList& list) {
    std::vector<std::u16string> names;
    for (const auto& e : list)
        names.push_back(e->name);
    return names;
}

TEST(SortEvents, RememberedColumnAndDirection) {
    EventList list = listOf({
        dated(u"b", clock(9, 0), kTuesday),
        dated(u"C", clock(8, 0), kTuesday + 30), // later date, earlier time
        weekly(u"a", clock(12, 0), {1}),
    });
    list[0]->remaining = 3;
    list[1]->remaining = 1;
    list[2]->remaining = 2;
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
    EXPECT_FALSE(sortEvents(empty, untouched, 1));
    EXPECT_EQ(untouched.column, 0);
    EXPECT_FALSE(sortEvents(list, sort, 3));
    EXPECT_EQ(names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));
}

} // namespace
} // namespace qm::core
