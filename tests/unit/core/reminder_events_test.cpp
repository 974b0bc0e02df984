#include "notifier/core/reminder_events.h"
#include "notifier/core/text.h"
#include "tests/unit/core/reminder_test_events.h"

#include <gtest/gtest.h>
#include <limits>

namespace qm::core {
namespace {

using namespace qm::core::test;

std::u16string FixedDate(std::int32_t day) {
    return u"day" + FromUtf8(std::to_string(day));
}

TEST(ReminderDays, WeekdaysAndDayParts) {
    EXPECT_EQ(IsoWeekday(0), 6); // 30 December 1899, a Saturday
    EXPECT_EQ(IsoWeekday(2), 1); // 1 January 1900, a Monday
    EXPECT_EQ(IsoWeekday(kTuesday), 2);
    EXPECT_EQ(IsoWeekday(kTuesday + 5), 7);
    EXPECT_EQ(IsoWeekday(-1), 5);
    EXPECT_EQ(DayNumber(At(kTuesday, 23, 59, 59)), kTuesday);
    EXPECT_EQ(DayNumber(-0.25), -1);
    EXPECT_NEAR(TimeOfDay(At(kTuesday, 6, 0)), 0.25, 1e-9);
}

TEST(RaschetOstal, NextOccurrence) {
    const DateTime now = At(kTuesday, 12, 0);
    struct Row {
        const char* name;
        AListSob event;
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
        EXPECT_NEAR(RaschetOstal(r.event, now), r.expected, 1e-9) << r.name;
}

TEST(RaschetOstal, ObnovOstalRecomputesEveryEvent) {
    EventList list = ListOf({Dated(u"a", Clock(13, 0), kTuesday), Weekly(u"b", Clock(13, 0), {3})});
    ObnovOstal(list, At(kTuesday, 12, 0));
    EXPECT_NEAR(list[0]->Ostal, 1 / 24.0, 1e-9);
    EXPECT_NEAR(list[1]->Ostal, 1 + 1 / 24.0, 1e-9);
}

TEST(TextOstal, WordsAndFormats) {
    struct Row {
        double ostal;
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
        EXPECT_EQ(TextOstal(r.ostal, Russian()), r.expected) << r.ostal;
}

TEST(TextOstal, WeeklyEventWhoseTimePassedAMinuteAgo) {
    const AListSob e = Weekly(u"x", Clock(9, 0), {2});
    EXPECT_EQ(TextOstal(RaschetOstal(e, At(kTuesday, 9, 1)), Russian()), u"6 дней 23:59");
}

TEST(TextVremSob, TimeThenDateOrWeekdays) {
    EXPECT_EQ(TextVremSob(Weekly(u"x", Clock(7, 0), {5, 1, 3}), Russian(), FixedDate),
              u"07:00, Пн, Ср, Пт");
    EXPECT_EQ(TextVremSob(Dated(u"x", Clock(23, 5), kTuesday), Russian(), FixedDate),
              u"23:05  day46000");
    EXPECT_EQ(TextVremSob(Event(u"", Clock(0, 0)), Russian(), FixedDate), u"00:00");
}

TEST(SobRowColour, NearAndPast) {
    EXPECT_EQ(SobRowColour(-1e-9), RowColour::Past);
    EXPECT_EQ(SobRowColour(0), RowColour::Near);
    EXPECT_EQ(SobRowColour(0.0416667), RowColour::Near);
    EXPECT_EQ(SobRowColour(0.0416668), RowColour::Default);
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
        const std::u16string n = NormaliseTimeField(r.typed);
        EXPECT_EQ(n, r.normalised) << ToUtf8(r.typed);
        EXPECT_EQ(ParseTimeField(n), r.time) << ToUtf8(r.typed);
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

TEST(ProverkaSob, Refusals) {
    const EventList list = ListOf({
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
        const EventCheck check = ProverkaSob(r.editor, list, r.editIndex, Russian());
        EXPECT_EQ(check.ok, r.ok) << r.name;
        EXPECT_EQ(check.message, r.message) << r.name;
    }
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->Time, Clock(9, 0));
}

TEST(ZapolnSob, WeekdaysWinOverTheDate) {
    AListSob e;
    e.BilSoob = true;
    ZapolnSob(e, Editor(u"  Зарядка \t", u"  :  ", kTuesday, {6, 7}));
    EXPECT_EQ(e.Name, u"Зарядка");
    EXPECT_EQ(e.Time, 0.0);
    EXPECT_EQ(e.Date, 0);
    EXPECT_EQ(WeekdayMask(e), (1 << 6) | (1 << 7));
    EXPECT_TRUE(e.BilSoob); // an edit leaves the announced flag alone

    ZapolnSob(e, Editor(u"Зарядка", u" 9:30", kTuesday + 1));
    EXPECT_EQ(e.Time, Clock(9, 30));
    EXPECT_EQ(e.Date, kTuesday + 1);
    EXPECT_EQ(WeekdayMask(e), 0);
}

TEST(DamagedEvents, OddNumbersFromAFileNeitherCrashNorFire) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EventList list = ListOf({
        Weekly(u"nan", nan, {2}),
        Dated(u"inf", inf, kTuesday),
        Dated(u"huge", 1e300, kTuesday),
        Dated(u"far", 0.5, std::numeric_limits<std::int32_t>::max()),
        Weekly(u"minus", -3.25, {1, 2, 3, 4, 5, 6, 7}),
    });
    ObnovOstal(list, At(kTuesday, 12, 0));
    for (const auto& e : list) {
        TextVremSob(*e, Russian(), FixedDate);
        TextOstal(e->Ostal, Russian());
    }
    EXPECT_EQ(TextOstal(nan, Russian()), u"");
    EXPECT_EQ(TextOstal(-inf, Russian()), u"");
    EXPECT_EQ(HoursMinutes(nan), u"00:00");
    EXPECT_EQ(HoursMinutes(1e300), u"00:00");
    EXPECT_EQ(TextOstal(1e300, Russian()).substr(0, 17), u"1000000000000000 ");

    SobSort sort;
    for (int column : {0, 0, 2, 2, 1})
        ASSERT_TRUE(SortEvents(list, sort, column));
    EXPECT_EQ(list.size(), 5u);
}

std::vector<std::u16string> Names(const EventList& list) {
    std::vector<std::u16string> names;
    for (const auto& e : list)
        names.push_back(e->Name);
    return names;
}

TEST(SortEvents, RememberedColumnAndDirection) {
    EventList list = ListOf({
        Dated(u"b", Clock(9, 0), kTuesday),
        Dated(u"C", Clock(8, 0), kTuesday + 30), // later date, earlier time
        Weekly(u"a", Clock(12, 0), {1}),
    });
    list[0]->Ostal = 3;
    list[1]->Ostal = 1;
    list[2]->Ostal = 2;
    SobSort sort;
    ASSERT_TRUE(SortEvents(list, sort, 0)); // the first click sorts descending
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    ASSERT_TRUE(SortEvents(list, sort, 0)); // by time alone: 08:00 on a later date comes first
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"C", u"b", u"a"}));
    ASSERT_TRUE(SortEvents(list, sort, 1));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"a", u"b", u"C"}));
    EXPECT_FALSE(sort.descending);
    ASSERT_TRUE(SortEvents(list, sort, 2));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"C", u"a", u"b"}));
    ASSERT_TRUE(SortEvents(list, sort, 2));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));

    EventList empty;
    SobSort untouched;
    EXPECT_FALSE(SortEvents(empty, untouched, 1));
    EXPECT_EQ(untouched.column, 0);
    EXPECT_FALSE(SortEvents(list, sort, 3));
    EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"b", u"a", u"C"}));
}

} // namespace
} // namespace qm::core
