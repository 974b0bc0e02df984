#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

// Standard Base64 with padding, as the state file stores protected values.
std::u16string base64Encode(std::span<const std::uint8_t> data);

// Strict: only the standard alphabet, length a multiple of 4, padding only at the end.
// nullopt for anything else; never reads past the text.
std::optional<std::vector<std::uint8_t>> base64Decode(std::u16string_view text);

} // namespace qm::core
