/*
 * Formats a day count with a fraction as "dd.mm.yyyy   hh:mm:ss". The value is rounded to whole
 * seconds and split into a day and a second of that day. The day is moved from the 30 December
 * 1899 base to the Unix epoch and turned into a civil date by FromDays.
 */
#include "notifier/core/date_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qm::core {
namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr std::int64_t kUnixEpochDay = 25569;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate FromDays(std::int64_t z) {
    // Shifts the count so that day 0 is 1 March of year 0, so each 400-year era of 146097 days
    // begins just after a leap day and February falls at the end of the computed year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {m <= 2 ? y + 1 : y, m, d};
}

} // namespace

std::u16string TextDataVrem(DateTime dt) {
    // A non-finite or out-of-range value prints as the base day itself, 30.12.1899   00:00:00.
    if (!std::isfinite(dt) || std::fabs(dt) > 3.0e6) // beyond year 9999 either way
        dt = 0;
    const auto seconds = static_cast<std::int64_t>(std::llround(dt * 86400.0));
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    // Division truncates toward zero, so negative values need this step: dt = -0.25 gives seconds
    // -21600, days 0 and remainder -21600, which becomes day -1 (29.12.1899) at 18:00:00.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const CivilDate date = FromDays(days - kUnixEpochDay);
    char text[48];
    const int length = std::snprintf(
        text, sizeof text, "%02u.%02u.%04lld   %02lld:%02lld:%02lld", date.day, date.month,
        static_cast<long long>(date.year), static_cast<long long>(secondOfDay / 3600),
        static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
    // If snprintf fails it returns a negative count, and the result is then an empty string.
    return std::u16string(text, text + (length > 0 ? length : 0));
}

} // namespace qm::core
