#include "notifier/core/clock_time.h"

#include <ctime>

namespace qm::core {

LocalTime localTimeFromSystem(std::chrono::sys_time<std::chrono::milliseconds> t) {
    using namespace std::chrono;
    const sys_seconds whole = floor<seconds>(t);
    const milliseconds fraction = t - whole;
    const auto seconds = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return LocalTime{t.time_since_epoch()}; // no zone to be had: read as UTC
    const LocalDay day{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
    // A leap second (":60") counts as the day's last second, not as the next day.
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
    return LocalTime{day} + hours{local.tm_hour} + minutes{local.tm_min} +
           std::chrono::seconds{second} + fraction;
}

LocalTime localNow() {
    return localTimeFromSystem(
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()));
}

} // namespace qm::core
