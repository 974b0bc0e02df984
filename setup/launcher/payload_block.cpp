#include "setup/launcher/payload_block.h"

namespace qm::setup {
namespace {

static_assert(kBlockVersion == 3 && kBlockSize == 0x8000,
              "the blank block below spells out the version and the size");

// Blank until the packaging step fills it in inside the linked file. Volatile, so the compiler
// never folds the blank values into the code that reads them.
[[gnu::used]] alignas(64) volatile const std::uint8_t SpisokFailov[kBlockSize] = {
    'Q',  'M',  '-', 'P', 'A', 'Y', 'L', 'O', 'A', 'D', '-', 'T', 'A', 'B', 'L', 'E', // magic
    3,    0,    0,   0,                                                               // version
    0x00, 0x80, 0,   0,                                                               // 32768 bytes
};

} // namespace

std::array<std::uint8_t, kBlockSize> ownPayloadBlock() {
    std::array<std::uint8_t, kBlockSize> block{};
    for (std::size_t i = 0; i < kBlockSize; ++i)
        block[i] = SpisokFailov[i];
    return block;
}

} // namespace qm::setup
