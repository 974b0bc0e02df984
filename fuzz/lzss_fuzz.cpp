// Two harnesses from one source: LZSS_FUZZ_ROUNDTRIP selects the round trip, otherwise the
// decoder runs on arbitrary bytes.
#include "notifier/core/lzss.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef LZSS_FUZZ_ROUNDTRIP
    if (size == 0)
        return 0;
    // Levels 1 to 4 and two unknown ones (the 10-bit setting).
    static constexpr int kLevels[] = {1, 2, 3, 4, 0, 9};
    const int level = kLevels[data[0] % std::size(kLevels)];
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const auto stream = qm::core::lzssCompress(input, level);
    if (!stream)
        return 0;
    if (stream->size() > input.size())
        std::abort();
    const auto back = qm::core::lzssUncompress(*stream);
    if (!back || *back != std::vector<std::uint8_t>(input.begin(), input.end()))
        std::abort();
#else
    // Under a limit taken from the last byte, which a declared length must never pass.
    if (size == 0)
        return 0;
    const std::uint32_t limit = std::uint32_t{data[size - 1]} << 16;
    qm::core::LzssDecoder decoder;
    std::uint32_t declared = 0;
    if (decoder.declaredSize(data, size, declared, limit) != 0)
        return 0;
    if (declared > limit)
        std::abort();
    // Exactly the declared length, so a write past it is caught.
    auto out = std::make_unique<std::uint8_t[]>(declared);
    decoder.decode(data, size, out.get(), limit);
#endif
    return 0;
}
