/*
 * Converts text between UTF-16 and UTF-8, trims blanks, and cleans outside text for display in a
 * single row. Each function is one pass over its input and keeps no state; invalid sequences
 * become U+FFFD.
 */
#include "text.h"

#include <cstdint>

namespace qm::core {

std::u16string trimmed(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // Two indices close in from both ends; the begin < end guard makes all-blank or empty input
    // give an empty string.
    while (begin < end && text[begin] <= 32)
        ++begin;
    while (end > begin && text[end - 1] <= 32)
        --end;
    return std::u16string(text.substr(begin, end - begin));
}

// Picks 1 to 4 bytes by the code point's range. Example: 0xE9 is below 0x800, so it gives 0xC0 |
// 0x03 = 0xC3 and then 0x80 | 0x29 = 0xA9. toUtf8 passes at most 0x10FFFF.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    // Each unit gives at least one byte, so this is a lower bound; non-ASCII text grows past it.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit
            // is skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    // A UTF-8 byte never yields more than one UTF-16 unit, so this reserve is an upper bound.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        std::uint32_t c = 0xFFFD;
        std::size_t len = 1;
        // The smallest value allowed for this length; anything below it is an overlong form. C0 80
        // decodes to 0 < 0x80 and becomes U+FFFD.
        std::uint32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, c = b0 & 0x07, min = 0x10000;
        } else {
            len = 0; // stray continuation or invalid lead byte
        }
        if (len > 1) {
            // The sequence must fit in the input before its continuation bytes are read.
            bool ok = i + len <= text.size();
            for (std::size_t k = 1; ok && k < len; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                ok = (b & 0xC0) == 0x80;
                c = (c << 6) | (b & 0x3F);
            }
            if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                c = 0xFFFD;
                // Only the lead byte is consumed, so a following byte is decoded again as its own
                // start: E2 41 gives U+FFFD then 'A'.
                len = 1;
            }
        } else if (len == 0) {
            c = 0xFFFD;
            len = 1;
        }
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::u16string displayText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        // Tab, CR and LF lie below 0x20 as well, so they must be tested before the general control
        // range, or they would be dropped instead of becoming spaces.
        if (c == u'\t' || c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029)
            out += u' ';
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            continue;
        else if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
            continue;
        else
            out += c;
    }
    return out;
}

} // namespace qm::core
