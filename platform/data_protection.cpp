#include "platform/data_protection.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libsecret/secret.h>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {
namespace {

using Key = std::array<std::uint8_t, DataProtection::kKeySize>;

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

Lookup lookUpSecretKey(Key& key) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        // libsecret keeps its connection to the service that answered first; after the keyring
        // restarted it still calls the one that is gone. Once more on a fresh connection.
        g_clear_error(&error);
        secret_service_disconnect();
        secret =
            secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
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

bool storeSecretKey(const Key& key) {
    std::string hex = toHex(key);
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Quorva Mail master key",
                                   hex.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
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

} // namespace

DataProtection::DataProtection(std::filesystem::path keyFolder, bool trySecretService,
                               std::filesystem::path formerKeyFolder)
    : keyFolder_(std::move(keyFolder)), formerKeyFolder_(std::move(formerKeyFolder)),
      trySecretService_(trySecretService) {}

DataProtection::~DataProtection() {
    if (key_)
        OPENSSL_cleanse(key_->data(), key_->size());
}

DataProtection DataProtection::forCurrentUser() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::filesystem::path data = userDataDir();
    if (data.empty())
        return DataProtection({}, bus && *bus);
    return DataProtection(data / kKeyFolderName, bus && *bus, data);
}

const DataProtection::Key* DataProtection::masterKey() {
    if (key_)
        return &*key_;
    if (trySecretService_) {
        Key key{};
        switch (lookUpSecretKey(key)) {
        case Lookup::Found:
            key_ = key;
            return &*key_;
        case Lookup::Absent:
            // Adopt a key file made while no Secret Service answered, so its values still open.
            if (auto made = keyFromFile(keyFolder_, formerKeyFolder_, false)) {
                storeSecretKey(*made);
                key_ = made;
                return &*key_;
            }
            if (RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 && storeSecretKey(key)) {
                key_ = key;
                return &*key_;
            }
            break;
        case Lookup::Unavailable:
            break;
        }
        OPENSSL_cleanse(key.data(), key.size());
    }
    key_ = keyFromFile(keyFolder_, formerKeyFolder_, true);
    return key_ ? &*key_ : nullptr;
}

std::optional<std::vector<std::uint8_t>>
DataProtection::protect(std::span<const std::uint8_t> data) {
    std::lock_guard guard(lock_);
    const Key* key = masterKey();
    if (!key || data.size() > static_cast<std::size_t>(INT32_MAX / 2))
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
    std::lock_guard guard(lock_);
    const Key* key = masterKey();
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
