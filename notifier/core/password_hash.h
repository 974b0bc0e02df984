#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qm::core {

// The start-up password is kept only as a salted hash:
//   U+0001, Base64(16-byte salt), "$", Base64(PBKDF2-HMAC-SHA-256 of the UTF-16LE bytes, 32 bytes).
inline constexpr char16_t kProtectedMark = u'\u0001';
inline constexpr int kStartupHashIterations = 600000;
inline constexpr std::size_t kStartupSaltSize = 16;
inline constexpr std::size_t kStartupDigestSize = 32;
inline constexpr std::size_t kStartupPasswordLimit = 16; // characters kept of a new password

// True when the stored form is a hash (begins with U+0001), false for empty or clear text.
bool isHashedStartupPassword(std::u16string_view stored);

// The hashed form of the password under a fresh random salt; empty if no random salt could
// be had (the caller must not store the password then).
std::u16string hashStartupPassword(std::u16string_view password);

// The hashed form under the given salt (for checks with a known vector).
std::u16string hashStartupPassword(std::u16string_view password,
                                   std::span<const std::uint8_t> salt);

// Whether `given` (the text typed at start, already trimmed and cut) matches the stored form:
// empty stored matches only empty given; a hashed form is verified in constant time; a clear
// value from an older file is compared as text. A malformed hashed form matches nothing.
bool startupPasswordMatches(std::u16string_view stored, std::u16string_view given);

} // namespace qm::core
