/*
 * Turns a clear password into its stored form and back. A sealed form is kProtectedMark followed
 * by the base64 of the protected little-endian UTF-16 bytes. Stored text without the mark is taken
 * as clear text. Intermediate byte buffers are wiped with OPENSSL_cleanse and the UTF-16 text with
 * wipeText. openPasswordUtf8 builds on openPassword and re-encodes the result.
 */
#include "notifier/core/account_password.h"

#include "notifier/core/base64.h"
#include "notifier/core/password_hash.h"
#include "notifier/core/text.h"
#include "platform/data_protection.h"
#include "platform/wipe.h"

#include <cstdint>
#include <openssl/crypto.h>
#include <vector>

namespace qm::core {

bool isSealedPassword(std::u16string_view stored) {
    return !stored.empty() && stored.front() == kProtectedMark;
}

// An empty password seals to an empty string without protection. A missing protection, or a failed
// protect, gives nullopt.
std::optional<std::u16string> sealPassword(std::u16string_view clear,
                                           platform::DataProtection* protection) {
    if (clear.empty())
        return std::u16string();
    if (protection == nullptr)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * clear.size());
    for (const char16_t c : clear) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    const auto blob = protection->protect(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!blob)
        return std::nullopt;
    return kProtectedMark + base64Encode(*blob);
}

// When sealing gives nullopt, the record keeps the password as clear text.
std::u16string passwordForRecord(std::u16string_view clear, platform::DataProtection* protection) {
    if (auto sealed = sealPassword(clear, protection))
        return std::move(*sealed);
    return std::u16string(clear);
}

std::optional<std::u16string> openPassword(std::u16string_view stored,
                                           platform::DataProtection* protection) {
    if (!isSealedPassword(stored)) {
        std::optional<std::u16string> copy(std::in_place, stored);
        return copy;
    }
    if (protection == nullptr)
        return std::nullopt;
    // The mark is one unit, so the base64 starts right after it.
    const auto blob = base64Decode(stored.substr(1));
    if (!blob)
        return std::nullopt;
    auto plain = protection->unprotect(*blob);
    if (!plain)
        return std::nullopt;
    std::optional<std::u16string> text;
    // Plain bytes of odd length cannot be UTF-16, so they give nullopt, though the bytes are still
    // wiped.
    if (plain->size() % 2 == 0) {
        text.emplace();
        text->reserve(plain->size() / 2);
        for (std::size_t i = 0; i < plain->size(); i += 2)
            *text += static_cast<char16_t>((*plain)[i] | ((*plain)[i + 1] << 8));
    }
    OPENSSL_cleanse(plain->data(), plain->size());
    return text;
}

std::optional<std::string> openPasswordUtf8(std::u16string_view stored,
                                            platform::DataProtection* protection) {
    auto text = openPassword(stored, protection);
    if (!text)
        return std::nullopt;
    // Made in the optional that is returned, so that no move leaves a short one's bytes behind.
    std::optional<std::string> out(std::in_place);
    out->reserve(3 * text->size()); // the most UTF-8 a UTF-16 unit takes: no growth, no copy
    for (std::size_t i = 0; i < text->size(); ++i) {
        std::uint32_t c = (*text)[i];
        // A high surrogate followed by a low one joins into a single code point. For example, D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text->size() && (*text)[i + 1] >= 0xDC00 &&
            (*text)[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((*text)[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(*out, c);
    }
    // The UTF-16 copy is wiped once its UTF-8 form exists.
    platform::wipeText(*text);
    return out;
}

} // namespace qm::core
