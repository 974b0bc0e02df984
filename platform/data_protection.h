#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace qm::platform {

// How long the key may wait on the Secret Service (see DataProtection).
struct SecretServiceBounds {
    // How long the Secret Service may take, a prompt of the keyring's included, before it
    // is given up for this time.
    std::chrono::milliseconds serviceAnswer{std::chrono::minutes(2)};
    // How long a caller of protect/unprotect waits for the Secret Service before it gets
    // nullopt for now: the window's thread must not stall behind a prompt.
    std::chrono::milliseconds callerWait{std::chrono::seconds(3)};
};

// Per-user protection of small secrets (account passwords in the state file): only the user who
// protected a value can open it again. AES-256-GCM under a per-user master key that lives in the
// desktop's Secret Service when one answers, else in a key file. The key file and its folder
// must be the user's own and open to nobody else (0600 and 0700); any other is refused, never
// repaired or replaced.
//
// The Secret Service is asked on a thread of its own (a keyring may put up a prompt that waits for
// the user): callers wait for its answer only within a bound, and a prompt left unanswered past a
// longer one is dismissed, after which the key file serves. Once the key has been found or kept in
// the Secret Service a marker in the key folder says so, and while the service is away no new key
// is made in its place: protect and unprotect give nullopt until it answers again. The key is
// called absent from the Secret Service only when no item of ours is there, locked or not, and no
// collection stays locked: an earlier version kept the key there without a marker, and storing
// a fresh one would replace it. An item of ours found without a marker gets one.
//
// Blob: version byte (1), 12-byte random nonce, ciphertext, 16-byte tag; the version byte is
// authenticated too.
class DataProtection {
public:
    using Bounds = SecretServiceBounds;

    // keyFolder (absolute) holds the key file (created 0700 when missing); trySecretService
    // asks the Secret Service first. A key file in formerKeyFolder, the place of an earlier
    // version, is taken over when keyFolder has none. The key is fetched or made at
    // startFetchingKey or the first protect/unprotect.
    DataProtection(std::filesystem::path keyFolder, bool trySecretService,
                   std::filesystem::path formerKeyFolder = {}, Bounds bounds = {});
    // Dismisses a prompt still up and waits for the Secret Service thread to end.
    ~DataProtection();
    DataProtection(const DataProtection&) = delete;
    DataProtection& operator=(const DataProtection&) = delete;
    DataProtection(DataProtection&&) = delete;
    DataProtection& operator=(DataProtection&&) = delete;

    // The current user's: key folder UserDataDir()/keys (formerly UserDataDir()); the Secret
    // Service only when a session bus is known, so headless runs never wait on one.
    static DataProtection forCurrentUser(Bounds bounds = {});

    // Asks the Secret Service for the key in the background now, so that a prompt of the keyring
    // shows while the program starts rather than when a password is first needed. Returns at
    // once.
    void startFetchingKey();

    // Once the key is settled, `told` is called with the key file's path when the key file serves
    // because the Secret Service did not answer or stayed locked and the user was not yet told
    // so; the marker that remembers the telling is made first. Called on the Secret Service
    // thread, or at once when the key is settled already; not at all otherwise, nor without the
    // Secret Service to ask.
    void whenKeyFileIsNew(std::function<void(const std::filesystem::path& keyFile)> told);

    // nullopt when no key can be had (folder not writable, damaged key file, the keyring that holds
    // the key locked or away, the Secret Service still asked when the caller's wait ran out).
    std::optional<std::vector<std::uint8_t>> protect(std::span<const std::uint8_t> data);

    // nullopt for a blob made under another key, a damaged or short blob, or no key.
    std::optional<std::vector<std::uint8_t>> unprotect(std::span<const std::uint8_t> blob);

    static constexpr std::uint8_t kBlobVersion = 1;
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;
    static constexpr char kKeyFileName[] = "master.key";
    static constexpr char kKeyFolderName[] = "keys";
    // Beside the key file: the key lives in the Secret Service.
    static constexpr char kInKeyringMarkerName[] = "master.key.in-keyring";
    // Beside the key file: the user was told where the key lives.
    static constexpr char kToldMarkerName[] = "master.key.told";

private:
    using Key = std::array<std::uint8_t, kKeySize>;
    std::optional<Key> masterKey();
    bool askService(); // with lock_ held; false when no exchange could be started
    void serveRequests();
    void settleFromService(std::unique_lock<std::mutex>& lock);
    void tellIfKeyFileIsNew(std::unique_lock<std::mutex>& lock);

    std::filesystem::path keyFolder_;
    std::filesystem::path formerKeyFolder_;
    bool trySecretService_ = false;
    Bounds bounds_;

    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Key> key_; // kept once had; a failure is tried again at the next call
    // Exchanges with the Secret Service asked for and ended; one runs while they differ.
    std::uint64_t asked_ = 0;
    std::uint64_t ended_ = 0;
    bool stopping_ = false;
    void* cancellable_ = nullptr; // the running exchange's GCancellable
    bool keyFileServesUntold_ = false;
    // The keyring was seen holding our key, or with a collection that stayed locked and may.
    bool keyringMayHoldKey_ = false;
    std::function<void(const std::filesystem::path&)> told_;
    std::thread service_;
};

} // namespace qm::platform
