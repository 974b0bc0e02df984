/*
 * Encodes and decodes standard padded Base64 through OpenSSL's EVP_EncodeBlock and
 * EVP_DecodeBlock. The decoder first checks the alphabet, the length and where the padding sits.
 * It then narrows the UTF-16 text to ASCII bytes and removes the zero bytes that DecodeBlock
 * produces for padding.
 */
#include "notifier/core/base64.h"

#include <openssl/evp.h>

namespace qm::core {
namespace {

bool isBase64Char(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
           c == u'+' || c == u'/';
}

} // namespace

std::u16string base64Encode(std::span<const std::uint8_t> data) {
    // Four characters for each three bytes, rounded up, plus one for the terminating NUL that
    // EncodeBlock writes. For 5 bytes this is 4*((5+2)/3)+1 = 9. Only the n characters it reports
    // are kept.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    return std::u16string(out.begin(), out.begin() + n);
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::u16string_view text) {
    // The upper bound keeps the length small enough to pass to DecodeBlock as an int.
    if (text.size() % 4 != 0 || text.size() > 0x3fffffff)
        return std::nullopt;
    std::size_t padding = 0;
    // "QQ==" gives padding 2. In "a=b=" only the last '=' counts as padding, so the earlier '='
    // fails the alphabet check below.
    if (!text.empty() && text.back() == u'=')
        padding = text[text.size() - 2] == u'=' ? 2 : 1;
    std::string ascii(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool pad = i >= text.size() - padding;
        if (pad ? text[i] != u'=' : !isBase64Char(text[i]))
            return std::nullopt;
        // The narrowing is exact, because every character has just been checked to be ASCII.
        ascii[i] = static_cast<char>(text[i]);
    }
    // Three bytes for each four characters. For example, "QQ==" gives 3 here, which the resize
    // below cuts to 1.
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    if (!text.empty()) {
        const int n =
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(ascii.data()),
                            static_cast<int>(ascii.size()));
        // For valid input DecodeBlock returns exactly three bytes per four characters, so any
        // other count is treated as a failure.
        if (n < 0 || static_cast<std::size_t>(n) != out.size())
            return std::nullopt;
    }
    // DecodeBlock counts the padding as zero bytes.
    out.resize(out.size() - padding);
    return out;
}

} // namespace qm::core
