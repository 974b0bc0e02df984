#include "platform/data_protection.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <libsecret/secret.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm::platform {
namespace {

using Key = std::array<std::uint8_t, DataProtection::kKeySize>;

// The key as a caller holds it while it works, wiped when done.
class KeyCopy {
public:
    explicit KeyCopy(std::optional<Key> key) : key_(std::move(key)) {}
    ~KeyCopy() {
        if (key_)
            OPENSSL_cleanse(key_->data(), key_->size());
    }
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;
    explicit operator bool() const { return key_.has_value(); }
    const Key* operator->() const { return &*key_; }

private:
    std::optional<Key> key_;
};

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// --- Secret Service ------------------------------------------------------------------------

const SecretSchema* keySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.quorvamail.MasterKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "purpose";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

constexpr char kPurpose[] = "master-key";
constexpr char kHexDigits[] = "0123456789abcdef";

std::string toHex(const Key& key) {
    std::string out;
    for (std::uint8_t b : key) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
    return out;
}

std::optional<Key> fromHex(std::string_view text) {
    if (text.size() != 2 * DataProtection::kKeySize)
        return std::nullopt;
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char* hi = std::strchr(kHexDigits, text[2 * i]);
        const char* lo = std::strchr(kHexDigits, text[2 * i + 1]);
        if (!hi || !lo || !*hi || !*lo)
            return std::nullopt;
        key[i] = static_cast<std::uint8_t>(((hi - kHexDigits) << 4) | (lo - kHexDigits));
    }
    return key;
}

enum class Lookup { Found, Absent, Unavailable };

Lookup lookUpSecretKey(Key& key, GCancellable* cancellable) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(keySchema(), cancellable, &error, "purpose", kPurpose, nullptr);
    if (error && !g_cancellable_is_cancelled(cancellable)) {
        // libsecret keeps its connection to the service that answered first; after the keyring
        // restarted it still calls the one that is gone. Once more on a fresh connection.
        g_clear_error(&error);
        secret_service_disconnect();
        secret = secret_password_lookup_sync(keySchema(), cancellable, &error, "purpose", kPurpose,
                                             nullptr);
    }
    if (error) {
        g_error_free(error);
        return Lookup::Unavailable;
    }
    if (!secret)
        return Lookup::Absent;
    const auto parsed = fromHex(secret);
    secret_password_free(secret);
    if (!parsed)
        return Lookup::Unavailable; // not ours to overwrite
    key = *parsed;
    return Lookup::Found;
}

enum class Unlock { NothingLocked, Unlocked, StillLocked };

// gnome-keyring finds nothing in a locked collection, and a lookup does not ask to unlock one:
// our key may be there all the same, and a fresh key stored then (the store does ask) would
// replace it. Asks to unlock the locked collections.
Unlock unlockCollections(GCancellable* cancellable) {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, cancellable, &error);
    if (!service) {
        g_clear_error(&error);
        return Unlock::StillLocked;
    }
    GList* collections = secret_service_get_collections(service);
    GList* locked = nullptr;
    for (GList* c = collections; c; c = c->next)
        if (secret_collection_get_locked(static_cast<SecretCollection*>(c->data)))
            locked = g_list_prepend(locked, c->data);
    Unlock outcome = Unlock::NothingLocked;
    if (locked) {
        GList* unlocked = nullptr;
        outcome = secret_service_unlock_sync(service, locked, cancellable, &unlocked, &error) > 0
                      ? Unlock::Unlocked
                      : Unlock::StillLocked;
        g_clear_error(&error);
        g_list_free_full(unlocked, g_object_unref);
    }
    g_list_free(locked);
    g_list_free_full(collections, g_object_unref);
    g_object_unref(service);
    return outcome;
}

bool storeSecretKey(const Key& key, GCancellable* cancellable) {
    std::string hex = toHex(key);
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Quorva Mail master key",
                                   hex.c_str(), cancellable, &error, "purpose", kPurpose, nullptr);
    OPENSSL_cleanse(hex.data(), hex.size());
    if (error)
        g_error_free(error);
    return ok && !error;
}

// --- key file -------------------------------------------------------------------------------

// The key folder and the key file must be the user's own and open to nobody else: a key that
// another user could have read, written or planted protects nothing.
bool usersAlone(const struct stat& st, mode_t forbidden) {
    return st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

// The key folder, opened without following a link; an invalid descriptor for a missing folder
// (`missing` set) and for one that is not the user's alone.
UniqueFd openKeyFolder(const std::filesystem::path& folder, mode_t forbidden, bool& missing) {
    missing = false;
    if (!folder.is_absolute())
        return UniqueFd();
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        missing = errno == ENOENT;
        return UniqueFd();
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0 || !S_ISDIR(st.st_mode) || !usersAlone(st, forbidden))
        return UniqueFd();
    return dir;
}

std::optional<Key> readKeyFile(int dir, bool& missing) {
    missing = false;
    UniqueFd fd(::openat(dir, DataProtection::kKeyFileName,
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !usersAlone(st, 077) ||
        st.st_size != static_cast<off_t>(DataProtection::kKeySize))
        return std::nullopt;
    Key key{};
    if (!readAll(fd.get(), key.data(), key.size())) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

// The key folder, made 0700 when missing whatever the umask says.
UniqueFd openOrMakeKeyFolder(const std::filesystem::path& folder) {
    bool missing = false;
    UniqueFd dir = openKeyFolder(folder, 077, missing);
    if (dir || !missing)
        return dir;
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0)
        return errno == EEXIST ? openKeyFolder(folder, 077, missing) : UniqueFd();
    UniqueFd made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() < 0 || ::fchmod(made.get(), 0700) != 0)
        return UniqueFd();
    return openKeyFolder(folder, 077, missing);
}

std::string temporaryName() {
    std::uint8_t noise[6];
    if (RAND_bytes(noise, sizeof noise) != 1)
        return {};
    std::string name = std::string(DataProtection::kKeyFileName) + ".";
    for (std::uint8_t b : noise) {
        name += kHexDigits[b >> 4];
        name += kHexDigits[b & 15];
    }
    return name;
}

// Publishes the key (a fresh one when none is given) by link(), so a second process never sees
// a half-written file and the first key made wins.
std::optional<Key> createKeyFile(const std::filesystem::path& folder, std::optional<Key> given) {
    UniqueFd dir = openOrMakeKeyFolder(folder);
    const std::string tmp = temporaryName();
    if (!dir || tmp.empty())
        return std::nullopt;
    UniqueFd fd(::openat(dir.get(), tmp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return std::nullopt;
    Key key = given.value_or(Key{});
    const bool written = (given || RAND_bytes(key.data(), static_cast<int>(key.size())) == 1) &&
                         ::fchmod(fd.get(), 0600) == 0 &&
                         writeAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0 &&
                         fd.close();
    const bool linked = written && ::linkat(dir.get(), tmp.c_str(), dir.get(),
                                            DataProtection::kKeyFileName, 0) == 0;
    const int linkErrno = errno;
    ::unlinkat(dir.get(), tmp.c_str(), 0);
    if (linked) {
        ::fsync(dir.get());
        return key;
    }
    OPENSSL_cleanse(key.data(), key.size());
    if (written && linkErrno == EEXIST) {
        bool missing = false;
        return readKeyFile(dir.get(), missing);
    }
    return std::nullopt;
}

enum class FileKey { Found, Missing, Refused };

FileKey readKeyIn(const std::filesystem::path& folder, mode_t folderForbidden, Key& key) {
    bool missing = false;
    UniqueFd dir = openKeyFolder(folder, folderForbidden, missing);
    if (!dir)
        return missing ? FileKey::Missing : FileKey::Refused;
    auto read = readKeyFile(dir.get(), missing);
    if (!read)
        return missing ? FileKey::Missing : FileKey::Refused;
    key = *read;
    OPENSSL_cleanse(read->data(), read->size());
    return FileKey::Found;
}

// The key file of the key folder, else the one an earlier version kept in the data folder
// itself (where other files live, so that folder only has to be writable by the user alone).
// With `create` a key found in the former place moves to the key folder, and a fresh key is
// made when there is none at all. A damaged or refused key file is left alone: replacing it
// would lose every value protected under it.
std::optional<Key> keyFromFile(const std::filesystem::path& folder,
                               const std::filesystem::path& formerFolder, bool create) {
    Key key{};
    const FileKey own = readKeyIn(folder, 077, key);
    if (own == FileKey::Found)
        return key;
    if (own == FileKey::Refused)
        return std::nullopt;
    const FileKey former =
        formerFolder.empty() ? FileKey::Missing : readKeyIn(formerFolder, 022, key);
    if (former == FileKey::Refused)
        return std::nullopt;
    if (former == FileKey::Found && !create)
        return key;
    if (!create)
        return std::nullopt;
    auto made =
        createKeyFile(folder, former == FileKey::Found ? std::optional<Key>(key) : std::nullopt);
    if (made && former == FileKey::Found && *made == key)
        ::unlink((formerFolder / DataProtection::kKeyFileName).c_str());
    OPENSSL_cleanse(key.data(), key.size());
    return made;
}

bool markerExists(const std::filesystem::path& folder, const char* name) {
    bool missing = false;
    UniqueFd dir = openKeyFolder(folder, 077, missing);
    struct stat st {};
    return dir && ::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// True only for the call that made it.
bool makeMarker(const std::filesystem::path& folder, const char* name) {
    UniqueFd dir = openOrMakeKeyFolder(folder);
    if (!dir)
        return false;
    UniqueFd fd(
        ::openat(dir.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        return false;
    ::fsync(dir.get());
    return true;
}

// What the Secret Service said about the key.
struct ServiceAnswer {
    enum Kind {
        InKeyring,     // found there, or a key of ours stored there now
        FileKeyKept,   // the key file's key, which the keyring would not take
        NotStored,     // no key anywhere, and the keyring would not take a fresh one
        KeyOutOfReach, // no answer, a locked collection, or a prompt given up
    } kind = KeyOutOfReach;
    Key key{};
};

// The libsecret half of fetching the key; it may wait on a prompt until `cancellable` fires.
ServiceAnswer askSecretService(const std::filesystem::path& folder,
                               const std::filesystem::path& formerFolder, bool markedInKeyring,
                               GCancellable* cancellable) {
    ServiceAnswer answer;
    Lookup lookup = lookUpSecretKey(answer.key, cancellable);
    // Where the key was kept before, missing means locked away more likely than lost.
    if (lookup == Lookup::Absent && markedInKeyring) {
        switch (unlockCollections(cancellable)) {
        case Unlock::NothingLocked:
            break;
        case Unlock::Unlocked:
            lookup = lookUpSecretKey(answer.key, cancellable);
            break;
        case Unlock::StillLocked:
            lookup = Lookup::Unavailable;
            break;
        }
    }
    switch (lookup) {
    case Lookup::Found:
        answer.kind = ServiceAnswer::InKeyring;
        return answer;
    case Lookup::Unavailable:
        return answer;
    case Lookup::Absent:
        break;
    }
    // Adopt a key file made while no Secret Service answered, so its values still open.
    if (auto file = keyFromFile(folder, formerFolder, false)) {
        answer.key = *file;
        OPENSSL_cleanse(file->data(), file->size());
        answer.kind = storeSecretKey(answer.key, cancellable) ? ServiceAnswer::InKeyring
                                                              : ServiceAnswer::FileKeyKept;
        return answer;
    }
    if (RAND_bytes(answer.key.data(), static_cast<int>(answer.key.size())) == 1 &&
        storeSecretKey(answer.key, cancellable)) {
        answer.kind = ServiceAnswer::InKeyring;
        return answer;
    }
    OPENSSL_cleanse(answer.key.data(), answer.key.size());
    answer.kind = ServiceAnswer::NotStored;
    return answer;
}

} // namespace

DataProtection::DataProtection(std::filesystem::path keyFolder, bool trySecretService,
                               std::filesystem::path formerKeyFolder, Bounds bounds)
    : keyFolder_(std::move(keyFolder)), formerKeyFolder_(std::move(formerKeyFolder)),
      trySecretService_(trySecretService), bounds_(bounds) {}

DataProtection::~DataProtection() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        if (cancellable_)
            g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
    }
    changed_.notify_all();
    if (service_.joinable())
        service_.join();
    if (key_)
        OPENSSL_cleanse(key_->data(), key_->size());
}

DataProtection DataProtection::forCurrentUser(Bounds bounds) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::filesystem::path data = userDataDir();
    if (data.empty())
        return DataProtection({}, bus && *bus, {}, bounds);
    return DataProtection(data / kKeyFolderName, bus && *bus, data, bounds);
}

void DataProtection::startFetchingKey() {
    std::lock_guard guard(lock_);
    if (!key_ && trySecretService_ && asked_ == ended_)
        askService();
}

bool DataProtection::askService() {
    if (stopping_)
        return false;
    if (!service_.joinable()) {
        try {
            service_ = std::thread(&DataProtection::serveRequests, this);
        } catch (const std::system_error&) {
            return false; // no thread to be had now: the next call tries again
        }
    }
    ++asked_;
    changed_.notify_all();
    return true;
}

void DataProtection::whenKeyFileIsNew(
    std::function<void(const std::filesystem::path& keyFile)> told) {
    std::unique_lock lock(lock_);
    told_ = std::move(told);
    if (ended_ > 0 && ended_ == asked_)
        tellIfKeyFileIsNew(lock);
}

void DataProtection::serveRequests() {
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || asked_ != ended_; });
        if (stopping_)
            return;
        const std::uint64_t asked = asked_;
        settleFromService(lock);
        // Told before the callers go on, so the telling is done by the time their key is.
        tellIfKeyFileIsNew(lock);
        ended_ = asked;
        changed_.notify_all();
        tellIfKeyFileIsNew(lock); // for a `told` given while the first telling was out
    }
}

// Runs on the Secret Service thread with `lock` held; lets go of it while the service talks.
void DataProtection::settleFromService(std::unique_lock<std::mutex>& lock) {
    GCancellable* cancellable = g_cancellable_new();
    cancellable_ = cancellable;
    const bool marked = markerExists(keyFolder_, kInKeyringMarkerName);
    lock.unlock();
    // The talk runs on a thread of its own so that this one can give up a prompt nobody answers;
    // libsecret dismisses it when the cancellable fires.
    ServiceAnswer answer;
    try {
        auto talk = std::async(std::launch::async, [&] {
            return askSecretService(keyFolder_, formerKeyFolder_, marked, cancellable);
        });
        if (talk.wait_for(bounds_.serviceAnswer) == std::future_status::timeout)
            g_cancellable_cancel(cancellable);
        answer = talk.get();
    } catch (const std::system_error&) {
        // No thread for the talk: the service counts as out of reach this time.
    }
    lock.lock();
    cancellable_ = nullptr;
    g_object_unref(cancellable);
    if (stopping_) {
        OPENSSL_cleanse(answer.key.data(), answer.key.size());
        return;
    }
    bool keyFileServes = false;
    switch (answer.kind) {
    case ServiceAnswer::InKeyring:
        key_ = answer.key;
        makeMarker(keyFolder_, kInKeyringMarkerName);
        break;
    case ServiceAnswer::FileKeyKept:
        key_ = answer.key;
        keyFileServes = true;
        break;
    case ServiceAnswer::NotStored:
    case ServiceAnswer::KeyOutOfReach:
        if (marked) {
            // The key is the keyring's: a copy on file (adopted earlier) may serve, a new key
            // may not, or what the keyring's key protected would no longer open once it is back.
            key_ = keyFromFile(keyFolder_, formerKeyFolder_, false);
        } else {
            key_ = keyFromFile(keyFolder_, formerKeyFolder_, true);
            keyFileServes = key_.has_value();
        }
        break;
    }
    OPENSSL_cleanse(answer.key.data(), answer.key.size());
    if (keyFileServes && !markerExists(keyFolder_, kToldMarkerName))
        keyFileServesUntold_ = true;
}

void DataProtection::tellIfKeyFileIsNew(std::unique_lock<std::mutex>& lock) {
    if (!keyFileServesUntold_ || !told_)
        return;
    keyFileServesUntold_ = false;
    if (!makeMarker(keyFolder_, kToldMarkerName))
        return;
    const auto told = told_;
    lock.unlock();
    told(keyFolder_ / kKeyFileName);
    lock.lock();
}

std::optional<DataProtection::Key> DataProtection::masterKey() {
    std::unique_lock lock(lock_);
    if (key_)
        return key_;
    if (!trySecretService_) {
        key_ = keyFromFile(keyFolder_, formerKeyFolder_, true);
        return key_;
    }
    if (asked_ == ended_ && !askService())
        return std::nullopt;
    const std::uint64_t awaited = asked_;
    changed_.wait_for(lock, bounds_.callerWait, [&] { return ended_ >= awaited || stopping_; });
    return key_;
}

std::optional<std::vector<std::uint8_t>>
DataProtection::protect(std::span<const std::uint8_t> data) {
    if (data.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return std::nullopt;
    const KeyCopy key(masterKey());
    if (!key)
        return std::nullopt;
    std::vector<std::uint8_t> blob(1 + kNonceSize + data.size() + kTagSize);
    blob[0] = kBlobVersion;
    std::uint8_t* nonce = blob.data() + 1;
    std::uint8_t* cipher = nonce + kNonceSize;
    std::uint8_t* tag = cipher + data.size();
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, blob.data(), 1) != 1)
        return std::nullopt;
    if (!data.empty() &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len, data.data(), static_cast<int>(data.size())) != 1)
        return std::nullopt;
    if (EVP_EncryptFinal_ex(ctx.get(), cipher + data.size(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), tag) != 1)
        return std::nullopt;
    return blob;
}

std::optional<std::vector<std::uint8_t>>
DataProtection::unprotect(std::span<const std::uint8_t> blob) {
    if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion ||
        blob.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return std::nullopt;
    const KeyCopy key(masterKey());
    if (!key)
        return std::nullopt;
    const std::uint8_t* nonce = blob.data() + 1;
    const std::uint8_t* cipher = nonce + kNonceSize;
    const std::size_t cipherSize = blob.size() - 1 - kNonceSize - kTagSize;
    std::uint8_t tag[kTagSize];
    std::memcpy(tag, cipher + cipherSize, kTagSize);
    std::vector<std::uint8_t> plain(cipherSize);
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, blob.data(), 1) != 1)
        return std::nullopt;
    if (cipherSize > 0 &&
        EVP_DecryptUpdate(ctx.get(), plain.data(), &len, cipher, static_cast<int>(cipherSize)) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) !=
            1 ||
        EVP_DecryptFinal_ex(ctx.get(), plain.data() + cipherSize, &len) != 1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

} // namespace qm::platform
