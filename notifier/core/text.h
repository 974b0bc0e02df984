#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::core {

// Leading and trailing characters with codes 32 and below removed.
std::u16string trimmed(std::u16string_view text);

// Conversions at the edges (files, tools, libraries). Invalid input is replaced with U+FFFD;
// a lone surrogate becomes U+FFFD in UTF-8.
std::string toUtf8(std::u16string_view text);
// Appends one code point as UTF-8; into room reserved beforehand it never reallocates.
void appendUtf8(std::string& out, std::uint32_t codePoint);
std::u16string fromUtf8(std::string_view text);

// Text from outside (a sender's name, a subject, a letter's text) as it is shown in one row:
// tab, CR, LF and the Unicode line and paragraph separators become spaces; every other control
// character (C0, DEL, C1) is removed, and so are the bidirectional embeddings, overrides and
// isolates (U+202A-U+202E, U+2066-U+2069), so that a field can never turn round the text shown
// after it. Marks that only set one character's direction (LRM, RLM) stay.
std::u16string displayText(std::u16string_view text);

} // namespace qm::core
