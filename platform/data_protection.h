#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace qm::platform {

// Per-user protection of small secrets (account passwords in the state file): only the user who
// protected a value can open it again. AES-256-GCM under a per-user master key that lives in the
// desktop's Secret Service when one answers, else in a key file. The key file and its folder
// must be the user's own and open to nobody else (0600 and 0700); any other is refused, never
// repaired or replaced.
//
// Blob: version byte (1), 12-byte random nonce, ciphertext, 16-byte tag; the version byte is
// authenticated too.
class DataProtection {
public:
    // keyFolder (absolute) holds the key file (created 0700 when missing); trySecretService
    // asks the Secret Service first. A key file in formerKeyFolder, the place of an earlier
    // version, is taken over when keyFolder has none. The key is fetched or made at the first
    // Protect/Unprotect.
    DataProtection(std::filesystem::path keyFolder, bool trySecretService,
                   std::filesystem::path formerKeyFolder = {});
    ~DataProtection();
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;

    // The current user's: key folder UserDataDir()/keys (formerly UserDataDir()); the Secret
    // Service only when a session bus
    // is known, so headless runs never wait on one.
    static DataProtection forCurrentUser();

    // nullopt when no key can be had (folder not writable, damaged key file).
    std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> data);

    // nullopt for a blob made under another key, a damaged or short blob, or no key.
    std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob);

    static constexpr std::uint8_t kBlobVersion = 1;
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;
    static constexpr char kKeyFileName[] = "master.key";
    static constexpr char kKeyFolderName[] = "keys";

private:
    using Key = std::array<std::uint8_t, kKeySize>;
    const Key* masterKey();

    std::filesystem::path keyFolder_;
    std::filesystem::path formerKeyFolder_;
    bool trySecretService_ = false;
    std::mutex lock_;
    std::optional<Key> key_; // kept once had; a failure is tried again at the next call
};

} // namespace qm::platform
