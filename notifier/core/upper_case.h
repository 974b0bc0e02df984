#pragma once

#include <string>
#include <string_view>

namespace qm::core {

// The upper case the account rules compare by: the simple (one character for one) Unicode
// mapping, the same on every machine and in every locale, so Cyrillic, Greek and Latin letters
// with marks fold alike, Ё/ё, І/і, Ў/ў, Ї/ї, Є/є and Ґ/ґ included. No locale's special rules
// (the Turkish dotted i stays "I"), and the text keeps its length: "ß" stays "ß". Characters
// above U+FFFF are read from their surrogate pairs; lone surrogates pass unchanged.
char32_t upperCaseChar(char32_t c);
std::u16string upperCaseText(std::u16string_view text);

// Orders two texts without regard to case, as the account list sorts its text columns: by
// upper-cased characters, with the Belarusian and Ukrainian letters and Ё placed beside their
// neighbours of the alphabet (Ґ after Г, Ё and Є after Е, І and Ї after И, Ў after У) instead of
// at their code points. Negative, zero or positive.
int compareTextNoCase(std::u16string_view a, std::u16string_view b);

} // namespace qm::core
