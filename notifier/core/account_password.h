#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {
class DataProtection;
}

// An account's password lives in its record in the protected form the state file keeps too
// (U+0001 and the Base64 text of a DataProtection blob). It is opened only for the step that
// needs it (the log-in, the editor's field, the duplicate test) and wiped after that.
// Where no key can be had the record keeps the password in the clear, as typed, and the state
// file refuses to save it.
namespace qm::core {

// The stored form of a password typed in the clear; an empty password stays empty. nullopt
// without protection or when no key can be had.
std::optional<std::u16string> sealPassword(std::u16string_view clear,
                                           platform::DataProtection* protection);

// The record's form for a password typed in the clear: sealed when a key can be had, else the
// clear text itself.
std::u16string passwordForRecord(std::u16string_view clear, platform::DataProtection* protection);

// The password in the clear: a protected form opened, a clear one (no key could be had)
// copied. nullopt for a protected form that does not open here (another user's key, damage).
// The caller wipes the result (platform::WipeText) when done.
std::optional<std::u16string> openPassword(std::u16string_view stored,
                                           platform::DataProtection* protection);

// The same as UTF-8, built in place so that no stray copy is left behind.
std::optional<std::string> openPasswordUtf8(std::u16string_view stored,
                                            platform::DataProtection* protection);

// Whether the stored form is a protected one (it begins with U+0001).
bool isSealedPassword(std::u16string_view stored);

} // namespace qm::core
