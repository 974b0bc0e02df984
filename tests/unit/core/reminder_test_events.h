#pragma once

// Instants and events for the reminder tests.

#include "notifier/core/language.h"
#include "notifier/core/reminder_events.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>

namespace qm::core::test {

// 9 December 2025, a Tuesday.
inline constexpr LocalDay kTuesday{std::chrono::year{2025} / 12 / 9};

// An instant on `day`; `s` may carry a fraction of a second.
inline LocalTime at(LocalDay day, int h, int m, double s = 0) {
    return LocalTime{day} + std::chrono::hours{h} + std::chrono::minutes{m} +
           std::chrono::milliseconds{std::llround(s * 1000)};
}

inline TimeOfDay clock(int h, int m) {
    return std::chrono::hours{h} + std::chrono::minutes{m};
}

// A day as the number of days since kDayZero, for texts that name it.
inline std::string dayCount(LocalDay day) {
    return std::to_string((day - kDayZero).count());
}

inline const LanguageTable& russianTable() {
    static const LanguageTable table = builtInTable(0);
    return table;
}

inline ReminderEvent event(std::u16string name, TimeOfDay time, OptionalDay date = {}) {
    ReminderEvent e;
    e.name = std::move(name);
    e.timeOfDay = time;
    e.date = date;
    return e;
}

inline ReminderEvent weekly(std::u16string name, TimeOfDay time, std::initializer_list<int> days) {
    ReminderEvent e = event(std::move(name), time);
    for (int d : days)
        e.weekdays[static_cast<std::size_t>(d)] = true;
    return e;
}

inline ReminderEvent dated(std::u16string name, TimeOfDay time, LocalDay day) {
    return event(std::move(name), time, day);
}

inline EventList listOf(std::initializer_list<ReminderEvent> events) {
    EventList list;
    for (const ReminderEvent& e : events)
        list.push_back(std::make_unique<ReminderEvent>(e));
    return list;
}

} // namespace qm::core::test
