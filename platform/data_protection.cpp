#include "platform/data_protection.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
// For unlocking by object path: the stable calls that unlock leave the task unfinished when a
// prompt is dismissed (libsecret 0.20), and the caller would wait for good.
#define SECRET_API_SUBJECT_TO_CHANGE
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

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using ServiceRef = std::unique_ptr<SecretService, ObjectUnref>;

struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

struct AttributesFree {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

// A service object of our own for each exchange, never libsecret's shared one: that one keeps
// the items and collections it has met with the locked state they had then, and after the
// keyring restarted it still calls the one that is gone. Dropping the shared one instead leaks
// inside GIO at every exchange.
ServiceRef openService(SecretServiceFlags flags, GCancellable* cancellable, GError** error) {
    return ServiceRef(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, flags, cancellable, error));
}

// A failed call is made once more: a keyring that restarted meanwhile may answer now.
template <typename Call>
bool callService(GCancellable* cancellable, Call call) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0 && g_cancellable_is_cancelled(cancellable))
            return false;
        GError* error = nullptr;
        ServiceRef service = openService(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
        if (service && call(service.get(), &error))
            return true;
        g_clear_error(&error);
    }
    return false;
}

enum class Unlock { NothingLocked, Unlocked, StillLocked };

// Asks the service to unlock these objects (collections or items); a prompt may come up, and is
// dismissed when `cancellable` fires.
Unlock unlockObjects(SecretService* service, const std::vector<std::string>& paths,
                     GCancellable* cancellable) {
    if (paths.empty())
        return Unlock::NothingLocked;
    std::vector<const gchar*> list;
    for (const std::string& path : paths)
        list.push_back(path.c_str());
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_sync(
        G_DBUS_PROXY(service), "Unlock",
        g_variant_new("(@ao)", g_variant_new_objv(list.data(), static_cast<gssize>(list.size()))),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
    if (!reply) {
        g_clear_error(&error);
        return Unlock::StillLocked;
    }
    GVariant* unlocked = nullptr;
    const gchar* prompt = nullptr;
    g_variant_get(reply, "(@ao&o)", &unlocked, &prompt);
    std::size_t count = g_variant_n_children(unlocked);
    g_variant_unref(unlocked);
    if (g_strcmp0(prompt, "/") != 0) {
        GVariant* prompted = secret_service_prompt_at_dbus_path_sync(service, prompt, cancellable,
                                                                     G_VARIANT_TYPE("ao"), &error);
        g_clear_error(&error);
        if (prompted) {
            count += g_variant_n_children(prompted);
            g_variant_unref(prompted);
        }
    }
    g_variant_unref(reply);
    return count == paths.size() ? Unlock::Unlocked : Unlock::StillLocked;
}

// Every item of ours, locked or not: a plain lookup passes over a locked one, and a key stored
// then (the store asks to unlock) would replace the key it holds. With `load` the secrets of the
// unlocked ones are loaded. nullopt when the service could not be asked.
std::optional<ItemList> findOurItems(GCancellable* cancellable, bool load) {
    const std::unique_ptr<GHashTable, AttributesFree> attributes(
        secret_attributes_build(keySchema(), "purpose", kPurpose, nullptr));
    const auto flags =
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load ? SECRET_SEARCH_LOAD_SECRETS : 0));
    ItemList items;
    if (!attributes || !callService(cancellable, [&](SecretService* service, GError** error) {
            items.reset(secret_service_search_sync(service, keySchema(), attributes.get(), flags,
                                                   cancellable, error));
            if (*error)
                return false;
            // An open item without its secret was read through a session the keyring no longer
            // knows (it restarted since).
            for (GList* i = items.get(); load && i; i = i->next) {
                auto* item = static_cast<SecretItem*>(i->data);
                SecretValue* value = secret_item_get_secret(item);
                if (value)
                    secret_value_unref(value);
                else if (!secret_item_get_locked(item))
                    return false;
            }
            return true;
        }))
        return std::nullopt;
    return items;
}

// The key of the items found: the oldest item's when several hold one, since the values protected
// first were protected under it. Unavailable while any item is still locked (the key may be that
// one's) or none holds a key of ours (not ours to overwrite).
Lookup keyOfItems(GList* items, Key& key) {
    Lookup outcome = Lookup::Unavailable;
    guint64 oldest = 0;
    for (GList* i = items; i; i = i->next) {
        auto* item = static_cast<SecretItem*>(i->data);
        if (secret_item_get_locked(item))
            return Lookup::Unavailable;
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* text = secret_value_get(value, &length);
        const auto parsed = fromHex(std::string_view(text, length));
        secret_value_unref(value);
        const guint64 created = secret_item_get_created(item);
        if (parsed && (outcome != Lookup::Found || created < oldest)) {
            key = *parsed;
            oldest = created;
            outcome = Lookup::Found;
        }
    }
    return outcome;
}

// `seen` tells whether an item of ours is there, even one that could not be read.
Lookup lookUpSecretKey(Key& key, bool& seen, GCancellable* cancellable) {
    const std::optional<ItemList> present = findOurItems(cancellable, false);
    if (!present)
        return Lookup::Unavailable;
    if (!*present)
        return Lookup::Absent;
    seen = true;
    std::vector<std::string> locked;
    for (GList* i = present->get(); i; i = i->next)
        if (secret_item_get_locked(static_cast<SecretItem*>(i->data)))
            locked.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(i->data)));
    if (!locked.empty()) {
        ServiceRef service = openService(SECRET_SERVICE_NONE, cancellable, nullptr);
        if (!service || unlockObjects(service.get(), locked, cancellable) != Unlock::Unlocked)
            return Lookup::Unavailable;
    }
    const std::optional<ItemList> opened = findOurItems(cancellable, true);
    if (!opened || !*opened)
        return Lookup::Unavailable; // gone meanwhile: looked at again next time, not replaced
    return keyOfItems(opened->get(), key);
}

// A Secret Service may hide the items of a locked collection from a search altogether: our key
// may be there all the same, and a fresh key stored then (the store asks to unlock) would replace
// it. Asks to unlock the locked collections.
Unlock unlockCollections(GCancellable* cancellable) {
    // A service object of its own reads the collections as they are now.
    GError* error = nullptr;
    const ServiceRef service = openService(SECRET_SERVICE_LOAD_COLLECTIONS, cancellable, &error);
    if (!service) {
        g_clear_error(&error);
        return Unlock::StillLocked;
    }
    GList* collections = secret_service_get_collections(service.get());
    std::vector<std::string> locked;
    for (GList* c = collections; c; c = c->next)
        if (secret_collection_get_locked(static_cast<SecretCollection*>(c->data)))
            locked.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(c->data)));
    g_list_free_full(collections, g_object_unref);
    return unlockObjects(service.get(), locked, cancellable);
}

// Stores with replacement (libsecret's only way), so the caller must have found no item of ours
// just before.
bool storeSecretKey(const Key& key, GCancellable* cancellable) {
    const std::unique_ptr<GHashTable, AttributesFree> attributes(
        secret_attributes_build(keySchema(), "purpose", kPurpose, nullptr));
    std::string hex = toHex(key);
    SecretValue* value =
        secret_value_new(hex.c_str(), static_cast<gssize>(hex.size()), "text/plain");
    OPENSSL_cleanse(hex.data(), hex.size());
    const bool stored =
        attributes && callService(cancellable, [&](SecretService* service, GError** error) {
            return secret_service_store_sync(service, keySchema(), attributes.get(),
                                             SECRET_COLLECTION_DEFAULT, "Quorva Mail master key",
                                             value, cancellable, error) &&
                   !*error;
        });
    secret_value_unref(value);
    return stored;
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
    bool keyringHoldsKey = false; // an item of ours is there, read or not
    // An item of ours may be in a collection that stayed locked: gnome-keyring shows nothing of
    // a locked collection, so there is no telling.
    bool keyringMayHoldKey = false;
};

// Whether the key may be stored now: no item of ours has come up since the lookup (another
// start of ours may have stored one meanwhile), which storing would replace.
bool mayStore(ServiceAnswer& answer, GCancellable* cancellable) {
    const std::optional<ItemList> items = findOurItems(cancellable, false);
    if (items && *items)
        answer.keyringHoldsKey = true;
    return items && !*items;
}

// The libsecret half of fetching the key; it may wait on a prompt until `cancellable` fires.
ServiceAnswer askSecretService(const std::filesystem::path& folder,
                               const std::filesystem::path& formerFolder,
                               GCancellable* cancellable) {
    ServiceAnswer answer;
    Lookup lookup = lookUpSecretKey(answer.key, answer.keyringHoldsKey, cancellable);
    // Only called absent once nothing is locked: an earlier version kept the key in the keyring
    // and left no marker, so missing may mean locked away even where no marker says so.
    if (lookup == Lookup::Absent) {
        switch (unlockCollections(cancellable)) {
        case Unlock::NothingLocked:
            break;
        case Unlock::Unlocked:
            lookup = lookUpSecretKey(answer.key, answer.keyringHoldsKey, cancellable);
            break;
        case Unlock::StillLocked:
            lookup = Lookup::Unavailable;
            answer.keyringMayHoldKey = true;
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
        if (!mayStore(answer, cancellable)) {
            OPENSSL_cleanse(answer.key.data(), answer.key.size());
            return answer;
        }
        answer.kind = storeSecretKey(answer.key, cancellable) ? ServiceAnswer::InKeyring
                                                              : ServiceAnswer::FileKeyKept;
        return answer;
    }
    if (!mayStore(answer, cancellable))
        return answer;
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
            return askSecretService(keyFolder_, formerKeyFolder_, cancellable);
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
        // A key of ours seen in the keyring though not read (an earlier version's, which left no
        // marker) is the keyring's as much as a marked one; one perhaps behind a lock may be too.
        // Remembered for this run: gnome-keyring may go away over a dismissed unlock prompt, and
        // a keyring gone is no sign that it held no key.
        if (answer.keyringHoldsKey)
            makeMarker(keyFolder_, kInKeyringMarkerName);
        keyringMayHoldKey_ =
            keyringMayHoldKey_ || answer.keyringHoldsKey || answer.keyringMayHoldKey;
        if (marked || keyringMayHoldKey_) {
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
