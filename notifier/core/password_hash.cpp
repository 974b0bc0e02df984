/*
 * Keeps the start-up password as a PBKDF2-HMAC-SHA-256 digest and checks typed text against it.
 * derive turns the UTF-16 text into little-endian bytes, runs PBKDF2 with the salt, and wipes the
 * byte copy. The hashing overloads pack the mark, the Base64 salt, "$" and the Base64 digest; one
 * of them draws the salt from RAND_bytes. startupPasswordMatches splits that form back, derives
 * again from the given text and compares in constant time; a stored value without the mark is
 * compared as plain text.
 */
#include "notifier/core/password_hash.h"

#include "notifier/core/base64.h"

#include <array>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <vector>

namespace qm::core {
namespace {

using Digest = std::array<std::uint8_t, kStartupDigestSize>;

std::optional<Digest> derive(std::u16string_view password, std::span<const std::uint8_t> salt) {
    std::vector<std::uint8_t> bytes;
    // The low byte comes before the high byte, so u'A' (0x0041) gives 0x41, 0x00. A surrogate pair
    // is split unit by unit in the same way.
    bytes.reserve(password.size() * 2);
    for (char16_t c : password) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    Digest digest{};
    const int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), salt.data(),
                                     static_cast<int>(salt.size()), kStartupHashIterations,
                                     EVP_sha256(), static_cast<int>(digest.size()), digest.data());
    // Wiped whether or not PBKDF2 succeeded, since the buffer holds the password's bytes.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (ok != 1)
        return std::nullopt;
    return digest;
}

} // namespace

bool isHashedStartupPassword(std::u16string_view stored) {
    return !stored.empty() && stored.front() == kProtectedMark;
}

std::u16string hashStartupPassword(std::u16string_view password,
                                   std::span<const std::uint8_t> salt) {
    const auto digest = derive(password, salt);
    // An empty result means no hash could be made; it is never a valid stored form.
    if (!digest)
        return {};
    // Standard Base64 has no "$", so the first "$" reliably separates the salt from the digest
    // when the form is parsed.
    return kProtectedMark + base64Encode(salt) + u'$' + base64Encode(*digest);
}

std::u16string hashStartupPassword(std::u16string_view password) {
    std::array<std::uint8_t, kStartupSaltSize> salt{};
    // On failure nothing is hashed under the all-zero salt; the empty string tells the caller not
    // to store anything.
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return {};
    return hashStartupPassword(password, salt);
}

bool startupPasswordMatches(std::u16string_view stored, std::u16string_view given) {
    if (stored.empty())
        return given.empty();
    if (!isHashedStartupPassword(stored))
        return stored == given;
    // Skips the one-character mark.
    const std::u16string_view body = stored.substr(1);
    const auto dollar = body.find(u'$');
    if (dollar == std::u16string_view::npos)
        return false;
    const auto salt = base64Decode(body.substr(0, dollar));
    const auto expected = base64Decode(body.substr(dollar + 1));
    // Exact sizes are required, so a cut or foreign form matches nothing. The compare below also
    // relies on both sides having kStartupDigestSize bytes.
    if (!salt || salt->size() != kStartupSaltSize || !expected ||
        expected->size() != kStartupDigestSize)
        return false;
    const auto digest = derive(given, *salt);
    // A failed derivation counts as a mismatch. CRYPTO_memcmp takes the same time wherever the
    // bytes first differ.
    return digest && CRYPTO_memcmp(digest->data(), expected->data(), kStartupDigestSize) == 0;
}

} // namespace qm::core
