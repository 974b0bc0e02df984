// One reminder tick over 10,000 events: every remaining time recomputed and every event decided.
// The tick runs once a second on the window's thread, so it has to stay far below that.
#include "notifier/core/reminder_scheduler.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace qm::core;

constexpr LocalDay kToday{std::chrono::year{2025} / 12 / 9}; // a Tuesday
constexpr int kEvents = 10'000;

// Half weekly on random weekdays, half dated within a month either side of today, at random
// minutes of the day.
EventList makeEvents() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> minute(0, 1439);
    std::uniform_int_distribution<int> day(-30, 30);
    std::uniform_int_distribution<int> weekdays(1, 127);
    EventList events;
    for (int i = 0; i < kEvents; ++i) {
        auto e = std::make_unique<ReminderEvent>();
        e->name = u"Событие номер " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
        e->timeOfDay = std::chrono::minutes{minute(random)};
        if (i % 2 == 0) {
            const int mask = weekdays(random);
            for (int d = 1; d <= 7; ++d)
                e->weekdays[static_cast<std::size_t>(d)] = (mask >> (d - 1)) & 1;
        } else {
            e->date = kToday + std::chrono::days{day(random)};
        }
        events.push_back(std::move(e));
    }
    return events;
}

// The steady tick: the list is kept (past events are not removed), so every iteration walks
// all 10,000; the events of today that fire do so in the first iteration and are then announced.
void BM_SchedulerTick(benchmark::State& state) {
    EventList events = makeEvents();
    Options options;
    options.removePastEvents = false;
    options.showTodaysPastEvents = true;
    LocalTime now = LocalTime{kToday} + std::chrono::hours{12};
    for (auto _ : state) {
        TickOutcome outcome = schedulerTick(events, options, now);
        benchmark::DoNotOptimize(outcome);
        now += std::chrono::seconds{1}; // a second later, as the timer ticks
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_SchedulerTick)->Unit(benchmark::kMicrosecond);

// The heaviest tick: every event is new (as after start-up) and today's past ones all fire.
void BM_SchedulerTickFirstAfterStart(benchmark::State& state) {
    Options options;
    options.removePastEvents = false;
    options.showTodaysPastEvents = true;
    EventList events = makeEvents();
    std::size_t fired = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& e : events)
            e->announced = false;
        state.ResumeTiming();
        TickOutcome outcome =
            schedulerTick(events, options, LocalTime{kToday} + std::chrono::hours{18});
        fired = outcome.fired.size();
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["fired"] = static_cast<double>(fired);
}
BENCHMARK(BM_SchedulerTickFirstAfterStart)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
