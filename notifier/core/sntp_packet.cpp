// The SNTP packet on its own, free of sockets and clocks, so it can be fuzzed alone.
#include "sntp.h"

namespace qm::core {
namespace {

// Byte offsets of the originate and transmit timestamps in the 48-byte packet; each field is 8
// bytes, most significant byte first.
constexpr std::size_t kOriginateAt = 24;
constexpr std::size_t kTransmitAt = 40;
constexpr std::int64_t kUnixEpochInNtp = 2208988800; // seconds from 1900 to 1970

// Reads big-endian. The caller must have at least at + 8 bytes; parseSntpAnswer checks for 48
// bytes before any call.
NtpTimestamp readTimestamp(std::span<const std::uint8_t> bytes, std::size_t at) {
    NtpTimestamp t = 0;
    for (std::size_t i = 0; i < 8; ++i)
        t = (t << 8) | bytes[at + i];
    return t;
}

} // namespace

std::array<std::uint8_t, kSntpPacketSize> buildSntpRequest(NtpTimestamp transmit) {
    std::array<std::uint8_t, kSntpPacketSize> request{};
    // The first byte comes to 0x23; every other byte except the transmit field stays zero.
    request[0] = (0 << 6) | (4 << 3) | 3; // no leap warning, version 4, client
    for (std::size_t i = 0; i < 8; ++i)
        request[kTransmitAt + i] = static_cast<std::uint8_t>(transmit >> (56 - 8 * i));
    return request;
}

// The checks run in a fixed order and the first failure is reported. The offset is 0 for the first
// byte, 1 for the stratum, and 24 or 40 for a timestamp; for TooShort it is the length received.
SntpAnswer parseSntpAnswer(std::span<const std::uint8_t> answer, NtpTimestamp sent) {
    if (answer.size() < kSntpPacketSize)
        return {SntpError::TooShort, answer.size()};
    const std::uint8_t leap = answer[0] >> 6;
    const std::uint8_t version = (answer[0] >> 3) & 7;
    const std::uint8_t mode = answer[0] & 7;
    if (mode != 4)
        return {SntpError::NotServer, 0};
    if (version < 1 || version > 4)
        return {SntpError::BadVersion, 0};
    if (leap == 3)
        return {SntpError::Unsynchronised, 0};
    if (answer[1] == 0 || answer[1] > 15)
        return {SntpError::BadStratum, 1};
    if (readTimestamp(answer, kOriginateAt) != sent)
        return {SntpError::NotOurRequest, kOriginateAt};
    const NtpTimestamp transmit = readTimestamp(answer, kTransmitAt);
    if (transmit == 0)
        return {SntpError::NoTime, kTransmitAt};
    return {SntpError::None, 0, systemTimeFromNtp(transmit)};
}

SystemTime systemTimeFromNtp(NtpTimestamp t) {
    std::int64_t seconds = static_cast<std::int64_t>(t >> 32);
    // Era 1: for example, seconds 0x00000010 become 2^32 + 16 seconds after 1900, a moment in
    // 2036.
    if ((seconds & 0x80000000) == 0)
        seconds += std::int64_t{1} << 32;
    // The 32-bit fraction scaled to milliseconds: 0x80000000 gives 500. The product stays below
    // 2^42, so it cannot overflow.
    const auto fraction = static_cast<std::int64_t>(((t & 0xFFFFFFFFu) * 1000) >> 32);
    return SystemTime{std::chrono::seconds{seconds - kUnixEpochInNtp} +
                      std::chrono::milliseconds{fraction}};
}

} // namespace qm::core
