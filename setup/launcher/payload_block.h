#pragma once

#include "setup/core/payload_table.h"

#include <array>
#include <cstdint>

namespace qm::setup {

// The constant block of this very program, as the packaging step left it in its file.
std::array<std::uint8_t, kBlockSize> ownPayloadBlock();

} // namespace qm::setup
