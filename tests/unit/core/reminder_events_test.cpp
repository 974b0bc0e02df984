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
    EXPECT_EQ(dayNumber(At(kTuesday, 23, 59, 59)), kTuesday);
    EXPECT_EQ(dayNumber(-0.25), -1);
    EXPECT_NEAR(TimeOfDay(At(kTuesday, 6, 0)), 0.25, 1e-9);
}

TEST(daysUntilNext, NextOccurrence) {
    const DateTime now = At(kTuesday, 12, 0);
    struct Row {
        const char* name;
        ReminderEvent event;
        double expected;
    } rows[] = {
        {"dated later today", Dated(u"x", Clock(14, 0), kTuesday), 2 / 24.0},
        {"dated two days on", Dated(u"x", Clock(12, 0), kTuesday + 2), 2.0},
        {"dated yesterday is negative", Dated(u"x", Clock(12, 0), kTuesday - 1), -1.0},
        {"weekly today later", Weekly(u"x", Clock(13, 0), {2}), 1 / 24.0},
        {"weekly today passed: next week", Weekly(u"x", Clock(11, 0), {2}), 7 - 1 / 24.0},
        {"weekly at this very instant counts as passed", Weekly(u"x", Clock(12, 0), {2}), 7.0},
        {"weekly picks the nearest day", Weekly(u"x", Clock(8, 0), {1, 4, 6}), 2 - 4 / 24.0},
        {"weekly tomorrow", Weekly(u"x", Clock(0, 0), {3}), 0.5},
        {"neither date nor weekday waits for nothing", Event(u"x", 0.5), 0.0},
    };
    for (const Row& r : rows)
        EXPECT_NEAR(daysUntilNext(r.event, now), r.expected, 1e-9) << r.name;
}

TEST(daysUntilNext, UpdateRemainingRecomputesEveryEvent) {
    EventList list = listOf({Dated(u"a", Clock(13, 0), kTuesday), Weekly(u"b", Clock(13, 0), {3})});
    updateRemaining(list, At(kTuesday, 12, 0));
    EXPECT_NEAR(list[0]->remaining, 1 / 24.0, 1e-9);
    EXPECT_NEAR(list[1]->remaining, 1 + 1 / 24.0, 1e-9);
}

TEST(remainingText, WordsAndFormats) {
    struct Row {
        double remaining;
        std::u16string expected;
    } rows[] = {
        {2 + Clock(5, 30), u"2 дня 05:30"},
        {1 + Clock(0, 1), u"1 день 00:01"},
        {4 + Clock(23, 0), u"4 дня 23:00"},
        {5 + Clock(0, 0) + 0.0001, u"5 дней 00:00"},
        {21 + Clock(1, 0), u"21 дней 01:00"}, // the word follows n alone
        {22 + Clock(1, 0), u"22 дней 01:00"},
        {Clock(1, 30), u"01:30"},
        {0.0416667 + 1e-6, u"01:00"},
        {Clock(0, 59) + 7 / 86400.0, u"59:07"},
        {0, u"00:00"},
        {-(3 + Clock(2, 0)), u"- 3 дня 02:00"},
        {-Clock(0, 2), u"- 02:00"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(remainingText(r.remaining, Russian()), r.expected) << r.remaining;
}

TEST(remainingText, WeeklyEventWhoseTimePassedAMinuteAgo) {
    const ReminderEvent e = Weekly(u"x", Clock(9, 0), {2});
    EXPECT_EQ(remainingText(daysUntilNext(e, At(kTuesday, 9, 1)), Russian()), u"6 дней 23:59");
}

TEST(eventWhenText, TimeThenDateOrWeekdays) {
    EXPECT_EQ(eventWhenText(Weekly(u"x", Clock(7, 0), {5, 1, 3}), Russian(), fixedDate),
              u"07:00, Пн, Ср, Пт");
    EXPECT_EQ(eventWhenText(Dated(u"x", Clock(23, 5), kTuesday), Russian(), fixedDate),
              u"23:05  day46000");
    EXPECT_EQ(eventWhenText(Event(u"", Clock(0, 0)), Russian(), fixedDate), u"00:00");
}

TEST(eventRowColour, NearAndPast) {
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
        {u" 9:30", u"09:30", Clock(9, 30)},
        {u"23:59", u"23:59", Clock(23, 59)},
        {u"7:05", u"7:05", Clock(7, 5)},
        {u"24:00", u"24:00", std::nullopt},
        {u"12:60", u"12:60", std::nullopt},
        {u"1a:00", u"1a:00", std::nullopt},
        {u"12:5", u"12:5", std::nullopt},
        {u"", u"", std::nullopt},
        {u"123:00", u"123:00", std::nullopt},
    };
    for (const Row& r : rows) {
        const std::u16string n = normaliseTimeField(r.typed);
        EXPECT_EQ(n, r.normalised) << ToUtf8(r.typed);
        EXPECT_EQ(parseTimeField(n), r.time) << ToUtf8(r.typed);
    }
}

EventEditor Editor(std::u16string name, std::u16string time, std::int32_t date,
                   std::initializer_list<int> days = {}) {
    EventEditor editor;
    editor.name = std::move(name);
    editor.timeText = std::move(time);
    editor.dateDay = date;
    for (int d : days)
        editor.weekdays[static_cast<std::size_t>(d)] = true;
    return editor;
}

TEST(validateEvent, Refusals) {
    const EventList list = listOf({
        Weekly(u"Планёрка", Clock(9, 0), {1, 3}),
        Dated(u"Врач", Clock(15, 30), kTuesday + 3),
    });
    struct Row {
        const char* name;
        EventEditor editor;
        std::optional<std::size_t> editIndex;
        bool ok;
        std::u16string message;
    } rows[] = {
        {"blank name", Editor(u"  \t", u"10:00", kTuesday), {}, false, u""},
        {"time does not parse", Editor(u"Обед", u"25:00", kTuesday), {}, false, u""},
        {"neither date nor weekday", Editor(u"Обед", u"10:00", 0), {}, false, u""},
        {"a date too early counts as none", Editor(u"Обед", u"10:00", 9999), {}, false, u""},
        {"a new dated event", Editor(u" Обед ", u"10:00", kTuesday), {}, true, u""},
        {"a blank time is midnight", Editor(u"Обед", u"  :  ", 0, {2}), {}, true, u""},
        {"the same event again",
         Editor(u"врач", u"15:30", kTuesday + 3),
         {},
         false,
         u"Врач уже существует в списке"},
        {"a namesake on a common weekday at another time",
         Editor(u"ПЛАНЁРКА", u"18:00", 0, {3, 5}),
         {},
         false,
         u"Планёрка - Ср - уже существует в списке"},
        {"the first common weekday is named",
         Editor(u"планёрка", u"18:00", 0, {1, 3}),
         {},
         false,
         u"Планёрка - Пн - уже существует в списке"},
        {"a namesake on other weekdays", Editor(u"Планёрка", u"09:00", 0, {2, 4}), {}, true, u""},
        {"a dated namesake at another time",
         Editor(u"Врач", u"16:00", kTuesday + 3),
         {},
         true,
         u""},
        {"the edited row is not its own namesake", Editor(u"Планёрка", u"09:00", 0, {1, 3}), 0,
         true, u""},
        {"another row is", Editor(u"Планёрка", u"10:00", 0, {3}), 1, false,
         u"Планёрка - Ср - уже существует в списке"},
        // Ticked weekdays make it weekly, but the typed date still counts for the namesake tests.
        {"weekdays with a date pass a weekly namesake",
         Editor(u"Планёрка", u"09:00", kTuesday, {1}),
         {},
         true,
         u""},
    };
    for (const Row& r : rows) {
        const EventCheck check = validateEvent(r.editor, list, r.editIndex, Russian());
        EXPECT_EQ(check.ok, r.ok) << r.name;
        EXPECT_EQ(check.message, r.message) << r.name;
    }
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->timeOfDay, Clock(9, 0));
}

TEST(fillEvent, WeekdaysWinOverTheDate) {
    ReminderEvent e;
    e.announced = true;
    fillEvent(e, Editor(u"  Зарядка \t", u"  :  ", kTuesday, {6, 7}));
    EXPECT_EQ(e.name, u"Зарядка");
    EXPECT_EQ(e.timeOfDay, 0.0);
    EXPECT_EQ(e.day, 0);
    EXPECT_EQ(weekdayMask(e), (1 << 6) | (1 << 7));
    EXPECT_TRUE(e.announced); // an edit leaves the announced flag alone

    fillEvent(e, Editor(u"Зарядка", u" 9:30", kTuesday + 1));
    EXPECT_EQ(e.timeOfDay, Clock(9, 30));
    EXPECT_EQ(e.day, kTuesday + 1);
    EXPECT_EQ(weekdayMask(e), 0);
}

TEST(DamagedEvents, OddNumbersFromAFileNeitherCrashNorFire) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EventList list = listOf({
        Weekly(u"nan", nan, {2}),
        Dated(u"inf", inf, kTuesday),
        Dated(u"huge", 1e300, kTuesday),
        Dated(u"far", 0.5, std::numeric_limits<std::int32_t>::max()),
        Weekly(u"minus", -3.25, {1, 2, 3, 4, 5, 6, 7}),
    });
    updateRemaining(list, At(kTuesday, 12, 0));
    for (const auto& e : list) {
        eventWhenText(*e, Russian(), fixedDate);
        remainingText(e->remaining, Russian());
    }
    EXPECT_EQ(remainingText(nan, Russian()), u"");
    EXPECT_EQ(remainingText(-inf, Russian()), u"");
    EXPECT_EQ(hoursMinutes(nan), u"00:00");
    EXPECT_EQ(hoursMinutes(1e300), u"00:00");
    EXPECT_EQ(remainingText(1e300, Russian()).substr(0, 17), u"1000000000000000 ");

    EventSort sort;
    for (int column : {0, 0, 2, 2, 1})
        ASSERT_TRUE(sortEvents(list, sort, column));
    EXPECT_EQ(list.size(), 5u);
}

std::vector<std::u16string> Names(const EventList& list) {
    std::vector<std::u16string> names;
    for (const auto& e : list)
        names.push_back(e->name);
    return names;
}

TEST(SortEvents, RememberedColumnAndDirection) {
    EventList list = listOf({
        Dated(u"b", Clock(9, 0), kTuesday),
        Dated(u"C", Clock(8, 0), kTuesday + 30), // later date, earlier time
        Weekly(u"a", Clock(12, 0), {1}),
    });
    list[0]->remaining = 3;
    list[1]->remaining = 1;
    list[2]->remaining = 2;
    EventSort sort;
    ASSERT_TRUE(sortEvents(list, sort, 0)); // the first click sorts descending
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    ASSERT_TRUE(sortEvents(list, sort, 0)); // by time alone: 08:00 on a later date comes first
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"C", u"b", u"a"}));
    ASSERT_TRUE(sortEvents(list, sort, 1));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    EXPECT_FALSE(sort.descending);
    ASSERT_TRUE(sortEvents(list, sort, 2));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"C", u"a", u"b"}));
    ASSERT_TRUE(sortEvents(list, sort, 2));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));

    EventList empty;
    EventSort untouched;
    EXPECT_FALSE(sortEvents(empty, untouched, 1));
    EXPECT_EQ(untouched.column, 0);
    EXPECT_FALSE(sortEvents(list, sort, 3));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));
}

} // namespace
} // namespace qm::core
