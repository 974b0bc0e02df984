#pragma once

// Instants and events for the reminder tests.

#include "notifier/core/language.h"
#include "notifier/core/reminder_events.h"

#include <initializer_list>
#include <memory>
#include <string>

namespace qm::core::test {

// 9 December 2025, a Tuesday.
inline constexpr std::int32_t kTuesday = 46000;

inline DateTime at(std::int32_t day, int h, int m, double s = 0) {
    return day + (h * 3600 + m * 60 + s) / 86400.0;
}

inline DateTime clock(int h, int m) {
    return h / 24.0 + m / 1440.0;
}

inline const LanguageTable& russianTable() {
    static const LanguageTable table = builtInTable(0);
    return table;
}

inline ReminderEvent event(std::u16string name, DateTime time, std::int32_t date = 0) {
    ReminderEvent e;
    e.name = std::move(name);
    e.timeOfDay = time;
    e.day = date;
    return e;
}

inline ReminderEvent weekly(std::u16string name, DateTime time, std::initializer_list<int> days) {
    ReminderEvent e = event(std::move(name), time);
    for (int d : days)
        e.weekdays[static_cast<std::size_t>(d)] = true;
    return e;
}

inline ReminderEvent dated(std::u16string name, DateTime time, std::int32_t day) {
    return event(std::move(name), time, day);
}

inline EventList listOf(std::initializer_list<ReminderEvent> events) {
    EventList list;
    for (const ReminderEvent& e : events)
        list.push_back(std::make_unique<ReminderEvent>(e));
    return list;
}

} // namespace qm::core::test
