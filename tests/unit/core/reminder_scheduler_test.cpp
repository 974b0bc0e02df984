/*
 * Drives schedulerTick through runs of ticks and logs each result with the tick's time of day.
 * Each tick can fire warnings or due alerts, rearm announced events, remove past dated events and
 * ask for a save. The cases set when these happen around the warning lead, the last minute before
 * an occurrence, midnight and exact zero. They also cover an event edited after its alert. The
 * last test checks the texts built for a firing and that markup in an event name survives the
 * alert markup round trip.
 */
#include "notifier/core/alert_markup.h"
#include "notifier/core/reminder_scheduler.h"
#include "notifier/core/text.h"
#include "tests/unit/core/reminder_test_events.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace qm::core {
namespace {

using namespace qm::core::test;
using std::chrono::days;

// By default today's past events stay silent and past dated events are removed.
Options withWarning(int minutes, bool showPast = false, bool removePast = true) {
    Options o;
    o.warningLeadMinutes = minutes;
    o.showTodaysPastEvents = showPast;
    o.removePastEvents = removePast;
    return o;
}

// What a run of ticks did, each entry stamped with the tick's instant as "hh:mm:ss".
struct Log {
    std::vector<std::string> fired;   // "hh:mm:ss warning name" / "hh:mm:ss due name"
    std::vector<std::string> rearmed; // "hh:mm:ss name"
    std::vector<std::string> removed;
    // Counts ticks whose outcome asked for a save, not the number of changed events.
    int saves = 0;
};

// The time of day is floored to whole seconds. A tick at 09:55:00.5 (35700.5 s) prints as
// 09:55:00.
std::string stamp(LocalTime t) {
    const auto s =
        static_cast<long>(std::chrono::floor<std::chrono::seconds>(timeOfDayOf(t)).count());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return buffer;
}

void tick(EventList& list, const Options& options, LocalTime now, Log& log) {
    const TickOutcome out = schedulerTick(list, options, now);
    for (const Firing& f : out.fired)
        log.fired.push_back(stamp(now) + (f.warning ? " warning " : " due ") + toUtf8(f.name));
    for (const auto& name : out.rearmed)
        log.rearmed.push_back(stamp(now) + " " + toUtf8(name));
    for (const auto& name : out.removed)
        log.removed.push_back(stamp(now) + " " + toUtf8(name));
    log.saves += out.save() ? 1 : 0;
}

// A tick every second from `from` to `to`, both included, as the window's timer gives them.
Log everySecond(EventList& list, const Options& options, LocalTime from, LocalTime to) {
    Log log;
    // Endpoints at the same fraction of a second differ by whole seconds. For example, 09:50:00.5
    // to 10:01:00.5 is 660 s and gives 661 ticks.
    const auto seconds = std::chrono::round<std::chrono::seconds>(to - from).count();
    for (long s = 0; s <= seconds; ++s)
        tick(list, options, from + std::chrono::seconds{s}, log);
    return log;
}

using Lines = std::vector<std::string>;

// With a 5-minute lead the warning fires at 09:55 and is rearmed at 09:59, a minute before the
// occurrence. The due alert fires at 10:00. The dated event is removed in that same tick, and that
// removal is the run's only save.
TEST(SchedulerTick, DatedEventWarnsIsRearmedFiresAndGoes) {
    EventList list = listOf({dated(u"Созвон", clock(10, 0), kTuesday)});
    // The ticks fall half a second into each second, as a running timer's do.
    const Log log =
        everySecond(list, withWarning(5), at(kTuesday, 9, 50, 0.5), at(kTuesday, 10, 1, 0.5));
    EXPECT_EQ(log.fired, (Lines{"09:55:00 warning Созвон", "10:00:00 due Созвон"}));
    EXPECT_EQ(log.rearmed, (Lines{"09:59:00 Созвон"}));
    EXPECT_EQ(log.removed, (Lines{"10:00:00 Созвон"})); // in the tick that fired it
    EXPECT_EQ(log.saves, 1);
    EXPECT_TRUE(list.empty());
}

// Starting inside the last minute, the warning span has already gone by. With removal off, the
// event stays and keeps its announced flag.
TEST(SchedulerTick, DueAlertWithoutRemovalStaysAnnounced) {
    EventList list = listOf({dated(u"Созвон", clock(10, 0), kTuesday)});
    // From inside the last minute: too late for the warning.
    const Log log = everySecond(list, withWarning(5, false, false), at(kTuesday, 9, 59, 10.5),
                                at(kTuesday, 10, 5, 0.5));
    EXPECT_EQ(log.fired, (Lines{"10:00:00 due Созвон"}));
    EXPECT_TRUE(log.removed.empty());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]->announced);
}

// A lead of 0 or 1 minute never warns. Both events fire only when due, in list order.
TEST(SchedulerTick, NoWarningWithZeroOrOneMinute) {
    for (int minutes : {0, 1}) {
        EventList list =
            listOf({dated(u"Созвон", clock(10, 0), kTuesday), weekly(u"Обед", clock(10, 0), {2})});
        const Log log = everySecond(list, withWarning(minutes), at(kTuesday, 9, 50, 0.5),
                                    at(kTuesday, 10, 0, 30.5));
        EXPECT_EQ(log.fired, (Lines{"10:00:00 due Созвон", "10:00:00 due Обед"})) << minutes;
    }
}

// With a 10-minute lead the warnings would fall at 23:52 and 23:53 on Tuesday, but none fires
// before the day turns. Both fire in the first tick on Wednesday, in list order.
TEST(SchedulerTick, AnOccurrenceAfterMidnightIsNotWarnedTheEveningBefore) {
    const int wednesday = 3;
    EventList list = listOf({weekly(u"Ночной", clock(0, 2), {wednesday}),
                             dated(u"Поезд", clock(0, 3), kTuesday + days{1})});
    const Log log = everySecond(list, withWarning(10), at(kTuesday, 23, 50, 0.5),
                                at(kTuesday + days{1}, 0, 0, 0.5));
    // Nothing before midnight; the warning comes once the day has turned.
    EXPECT_EQ(log.fired, (Lines{"00:00:00 warning Ночной", "00:00:00 warning Поезд"}));
}

// With the option on, the first tick fires each occurrence from earlier today as due, once and in
// list order. Yesterday's event and the 18:00 one do not fire. Later ticks repeat nothing, and
// with removal off all five events remain.
TEST(SchedulerTick, TodaysPastEventsFireOnceEachInListOrder) {
    EventList list = listOf({
        dated(u"Завтрак", clock(8, 0), kTuesday),
        weekly(u"Планёрка", clock(9, 0), {2, 4}),
        dated(u"Будильник", clock(7, 0), kTuesday),
        dated(u"Вчера", clock(7, 0), kTuesday - days{1}), // past, but not today
        weekly(u"Позже", clock(18, 0), {2}),
    });
    Log log;
    const Options options = withWarning(5, true, false);
    tick(list, options, at(kTuesday, 12, 0, 0.5), log);
    tick(list, options, at(kTuesday, 12, 0, 1.5), log);
    tick(list, options, at(kTuesday, 12, 5, 0.5), log);
    EXPECT_EQ(log.fired,
              (Lines{"12:00:00 due Завтрак", "12:00:00 due Планёрка", "12:00:00 due Будильник"}));
    EXPECT_EQ(list.size(), 5u);
}

TEST(SchedulerTick, TodaysPastEventsStaySilentWithoutTheOption) {
    EventList list =
        listOf({dated(u"Завтрак", clock(8, 0), kTuesday), weekly(u"Планёрка", clock(9, 0), {2})});
    Log log;
    // Without the option nothing fires. The past dated event is removed while the weekly one stays
    // for next week.
    tick(list, withWarning(5, false, true), at(kTuesday, 12, 0, 0.5), log);
    EXPECT_TRUE(log.fired.empty());
    EXPECT_EQ(log.removed, (Lines{"12:00:00 Завтрак"}));
    EXPECT_EQ(log.saves, 1);
}

// The two adjacent past events and the one at the end all go in one tick, and one save covers
// them. The weekly Monday event is past for today but is kept.
TEST(SchedulerTick, AdjacentPastEventsAreAllRemovedInOneTick) {
    EventList list = listOf({
        weekly(u"Первое", clock(9, 0), {1}),
        dated(u"Прошло1", clock(9, 0), kTuesday - days{2}),
        dated(u"Прошло2", clock(9, 0), kTuesday - days{1}),
        dated(u"Будет", clock(9, 0), kTuesday + days{1}),
        dated(u"Прошло3", clock(11, 0), kTuesday),
    });
    Log log;
    tick(list, withWarning(5), at(kTuesday, 12, 0), log);
    EXPECT_EQ(log.removed, (Lines{"12:00:00 Прошло1", "12:00:00 Прошло2", "12:00:00 Прошло3"}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->name, u"Первое");
    EXPECT_EQ(list[1]->name, u"Будет");
    EXPECT_EQ(log.saves, 1);
}

// At remaining exactly zero the event fires but is not removed and no save is asked. Half a second
// later remaining is negative, so it is removed without a second alert.
TEST(SchedulerTick, RemainingExactlyZeroIsNotRemoved) {
    EventList list = listOf({dated(u"Ровно", clock(10, 0), kTuesday)});
    const LocalTime moment = at(kTuesday, 10, 0);
    Log log;
    tick(list, withWarning(5), moment, log);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->remaining, TimeSpan::zero());
    EXPECT_EQ(log.fired, (Lines{"10:00:00 due Ровно"}));
    EXPECT_EQ(log.saves, 0);
    tick(list, withWarning(5), moment + std::chrono::milliseconds{500}, log);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log.fired.size(), 1u);
}

// The announced flag survives the edit, so no warning comes at 13:55. The 13:59 rearm still clears
// the flag in time for the 14:00 due alert.
TEST(SchedulerTick, AnEditedAnnouncedEventGetsNoWarningForItsNewTime) {
    EventList list = listOf({weekly(u"Обед", clock(10, 0), {2})});
    const Options options = withWarning(5);
    Log log = everySecond(list, options, at(kTuesday, 9, 54, 0.5), at(kTuesday, 10, 0, 5.5));
    EXPECT_EQ(log.fired, (Lines{"09:55:00 warning Обед", "10:00:00 due Обед"}));
    ASSERT_TRUE(list[0]->announced);

    list[0]->timeOfDay = clock(14, 0); // what an edit does: the announced flag stays
    const Log later =
        everySecond(list, options, at(kTuesday, 13, 50, 0.5), at(kTuesday, 14, 0, 5.5));
    EXPECT_EQ(later.fired, (Lines{"14:00:00 due Обед"}));
    EXPECT_EQ(later.rearmed, (Lines{"13:59:00 Обед"}));
}

// After Tuesday's alert the flag stays set until one minute before Wednesday's 07:00 occurrence,
// so Wednesday's 06:55 warning is skipped.
TEST(SchedulerTick, AWeeklyEventIsRearmedOnlyBeforeItsNextOccurrence) {
    EventList list = listOf({weekly(u"Зарядка", clock(7, 0), {2, 3})});
    const Options options = withWarning(5);
    Log log = everySecond(list, options, at(kTuesday, 6, 59, 0.5), at(kTuesday, 7, 0, 30.5));
    EXPECT_EQ(log.fired, (Lines{"07:00:00 due Зарядка"}));
    // The evening and the next morning's warning span pass in silence.
    log = everySecond(list, options, at(kTuesday + days{1}, 6, 50, 0.5),
                      at(kTuesday + days{1}, 7, 0, 3.5));
    EXPECT_EQ(log.fired, (Lines{"07:00:00 due Зарядка"}));
    EXPECT_EQ(log.rearmed, (Lines{"06:59:00 Зарядка"}));
}

// A tick every 7 minutes across the whole day, with a 60-minute lead and both options on. The
// event with neither a date nor a weekday never fires and is never removed, and its remaining time
// stays zero.
TEST(SchedulerTick, AnEventWithNeitherDateNorWeekdayNeverFires) {
    EventList list = listOf({event(u"Битое", clock(10, 0)), weekly(u"Целое", clock(10, 0), {2})});
    Log log;
    const Options options = withWarning(60, true, true);
    for (int minute = 0; minute < 24 * 60; minute += 7)
        tick(list, options, at(kTuesday, minute / 60, minute % 60, 0.5), log);
    for (const std::string& line : log.fired)
        EXPECT_EQ(line.find("Битое"), std::string::npos) << line;
    EXPECT_FALSE(log.fired.empty()); // the whole event beside it does fire
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->remaining, TimeSpan::zero());
}

TEST(ReminderTexts, WhenTextEntryAndAlert) {
    // Dates print as "d" plus the day count and times as hh:mm with ":00" added, so the texts are
    // easy to compare.
    const auto date = [](LocalDay day) { return u"d" + fromUtf8(dayCount(day)); };
    const auto time = [](TimeOfDay t) { return hoursMinutes(t) + u":00"; };
    // The first Firing field is the warning flag, read by tick above as f.warning. Only the dated
    // firing here is a warning.
    const Firing weekly{false, u"Обед", clock(13, 0), {}};
    const Firing dated{true, u"Врач", clock(9, 30), kTuesday};
    // A weekly firing says "today" plus the name of the weekday passed in, here 3 for Wednesday. A
    // dated firing gives its date and time instead.
    EXPECT_EQ(reminderWhenText(weekly, 3, russianTable(), date, time), u"Сегодня среда 13:00:00");
    EXPECT_EQ(reminderWhenText(dated, 2, russianTable(), date, time), u"d46000 09:30:00");
    EXPECT_EQ(firedEntryName(weekly, russianTable()), u"Обед");
    EXPECT_EQ(firedEntryName(dated, russianTable()), u"ПРЕДУПРЕЖДЕНИЕ - Врач");

    // The alert is three centred bold blocks: the warning heading, the when-text and the name. A
    // blank line separates the second and third blocks.
    EXPECT_EQ(firingAlertText(dated, 2, russianTable(), date, time),
              u"<div width=\"100%\"><p align=\"center\"><b>ПРЕДУПРЕЖДЕНИЕ</b></p></div><br>"
              u"<div width=\"100%\"><p align=\"center\"><b>d46000 09:30:00</b></p></div><br><br>"
              u"<div width=\"100%\"><p align=\"center\"><b>Врач</b></p></div>");

    // A name that looks like markup is shown as written.
    const Firing hostile{false, u"<img src=x> & <b>жирно</b>", clock(8, 0), {}};
    // Parsing the alert back must return the name as one bold run with its characters unchanged.
    // This shows that tags and '&' in the name were escaped rather than read as markup.
    const auto lines = parseAlertMarkup(firingAlertText(hostile, 7, russianTable(), date, time));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().centred);
    ASSERT_EQ(lines.back().runs.size(), 1u);
    EXPECT_EQ(lines.back().runs[0].text, hostile.name);
    EXPECT_TRUE(lines.back().runs[0].bold);
}

} // namespace
} // namespace qm::core
