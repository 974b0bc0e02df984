#pragma once

#include <chrono>
#include <optional>

namespace qm::core {

// The notifier's clock is the local wall clock, to the millisecond: letter dates, reminders and
// the start-up gate all compare local times, never instants in another zone.
using LocalTime = std::chrono::local_time<std::chrono::milliseconds>;
// A local calendar day.
using LocalDay = std::chrono::local_days;
// The time since midnight, within [0, 24h).
using TimeOfDay = std::chrono::milliseconds;
// A signed stretch of time between two local times.
using TimeSpan = std::chrono::milliseconds;

// A moment with no date: a letter without a usable Date header, an account that took no letter
// yet, a day the network did not give.
using OptionalTime = std::optional<LocalTime>;
using OptionalDay = std::optional<LocalDay>;

// The first day the calendar of the state file counts from.
inline constexpr LocalDay kDayZero{std::chrono::year{1899} / 12 / 30};

inline LocalDay dayOf(LocalTime t) {
    return std::chrono::floor<std::chrono::days>(t);
}

inline TimeOfDay timeOfDayOf(LocalTime t) {
    return t - dayOf(t);
}

inline LocalTime atTimeOfDay(LocalDay day, TimeOfDay time) {
    return LocalTime{day} + time;
}

// The ISO weekday: 1 Monday to 7 Sunday.
inline int isoWeekday(LocalDay day) {
    return static_cast<int>(std::chrono::weekday{day}.iso_encoding());
}

// A moment (UTC) on this machine's local clock, in the process's time zone.
LocalTime localTimeFromSystem(std::chrono::sys_time<std::chrono::milliseconds> t);
// The local time now.
LocalTime localNow();

} // namespace qm::core
