#pragma once

#include <string>
#include <string_view>

namespace qm::core {

// Leading and trailing characters with codes 32 and below removed.
std::u16string Trimmed(std::u16string_view text);

// Conversions at the edges (files, tools, libraries). Invalid input is replaced with U+FFFD;
// a lone surrogate becomes U+FFFD in UTF-8.
std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

} // namespace qm::core
