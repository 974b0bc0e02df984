#include "notifier/core/sntp.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The first eight bytes choose the request the answer is read against, so answers that echo it
// (and go past the origin check) are reachable.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::core::NtpTimestamp sent = 0;
    std::size_t used = 0;
    for (; used < 8 && used < size; ++used)
        sent = (sent << 8) | data[used];
    const std::span<const std::uint8_t> answer(data + used, size - used);
    const qm::core::SntpAnswer parsed = qm::core::parseSntpAnswer(answer, sent);
    if (parsed.error != qm::core::SntpError::None && parsed.offset > answer.size())
        __builtin_trap();
    if (parsed.error == qm::core::SntpError::None && answer.size() < qm::core::kSntpPacketSize)
        __builtin_trap();
    return 0;
}
