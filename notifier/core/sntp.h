#pragma once

#include "records.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::core {

// Time servers used when the settings name none.
inline constexpr char16_t kDefaultPrimaryTimeServer[] = u"pool.ntp.org";
inline constexpr char16_t kDefaultFallbackTimeServer[] = u"time.google.com";

inline constexpr std::uint16_t kSntpPort = 123;
inline constexpr std::chrono::milliseconds kSntpTimeout{1000};
inline constexpr std::size_t kSntpPacketSize = 48;

// A UTC moment to the millisecond.
using SystemTime = std::chrono::sys_time<std::chrono::milliseconds>;

// A 64-bit NTP timestamp: seconds since 1900 in the high half, the fraction in the low half.
using NtpTimestamp = std::uint64_t;

// The client request: version 4, client mode, `transmit` as the transmit time. The server copies
// it into its answer's originate time, which is how its answer is recognised.
std::array<std::uint8_t, kSntpPacketSize> buildSntpRequest(NtpTimestamp transmit);

enum class SntpError {
    None,
    TooShort,       // fewer than 48 bytes
    NotServer,      // mode is not "server"
    BadVersion,     // version outside 1..4
    Unsynchronised, // leap indicator 3: the server's clock is not set
    BadStratum,     // 0 (a kiss-of-death) or above 15
    NotOurRequest,  // originate time is not our transmit time
    NoTime,         // transmit time 0
};

struct SntpAnswer {
    SntpError error = SntpError::None;
    std::size_t offset = 0;  // byte where the answer failed
    SystemTime serverTime{}; // the server's transmit time, UTC, when error is None
};

// Reads a server's answer to the request sent with `sent` as its transmit time. Reads only the
// first 48 bytes; anything after them (extension fields, authenticator) is ignored.
SntpAnswer parseSntpAnswer(std::span<const std::uint8_t> answer, NtpTimestamp sent);

// The UTC moment of an NTP timestamp, cut to the millisecond. A timestamp whose top bit is clear
// belongs to the era that begins in 2036.
SystemTime systemTimeFromNtp(NtpTimestamp t);

// "host", "host:port", "[v6-address]" or "[v6-address]:port"; a bare IPv6 address is a host.
// No value for an empty host or a port outside 1..65535.
struct HostPort {
    std::string host; // UTF-8
    std::uint16_t port = kSntpPort;
};
std::optional<HostPort> splitHostPort(std::u16string_view server);

// Asks one time server for the date-time, blocking for up to `timeout` after the request has
// gone out (name resolution comes before). No value when no valid answer arrives in time.
// Touches nothing shared: safe to call from a helper thread so the window stays responsive.
OptionalTime sntpQuery(std::u16string_view server,
                       std::chrono::milliseconds timeout = kSntpTimeout);

// A primary server's date before this one is a clock gone wrong: the fallback's is asked.
inline constexpr LocalDay kFirstNetworkDay{std::chrono::year{1927} / 5 / 17};

// Mail is checked only once the network date is known and on or after this day.
inline constexpr LocalDay kFirstCheckingDay{std::chrono::year{1902} / 9 / 25};
inline bool isCheckingDay(const OptionalDay& networkDay) {
    return networkDay && *networkDay >= kFirstCheckingDay;
}

// The network date: the primary server's, unless it gives none or one before kFirstNetworkDay,
// in which case the fallback's stands. A date before kDayZero counts as none. Blocking; safe
// from a helper thread.
OptionalDay refreshNetworkDay(std::u16string_view primary, std::u16string_view fallback);

// The same rule over any query, for callers that ask in their own way.
using TimeQuery = std::function<OptionalTime(std::u16string_view server)>;
OptionalDay refreshNetworkDay(std::u16string_view primary, std::u16string_view fallback,
                              const TimeQuery& query);

} // namespace qm::core
