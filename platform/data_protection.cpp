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

const SecretSchema* KeySchema() {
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

std::string ToHex(const Key& key) {
    std::string out;
    for (std::uint8_t b : key) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 15];
    }
    return out;
}

std::optional<Key> FromHex(std::string_view text) {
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

Lookup LookUpSecretKey(Key& key) {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(KeySchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        g_error_free(error);
        return Lookup::Unavailable;
    }
    if (!secret)
        return Lookup::Absent;
    const auto parsed = FromHex(secret);
    secret_password_free(secret);
    if (!parsed)
        return Lookup::Unavailable; // not ours to overwrite
    key = *parsed;
    return Lookup::Found;
}

bool StoreSecretKey(const Key& key) {
    std::string hex = ToHex(key);
    GError* error = nullptr;
    const gboolean ok =
        secret_password_store_sync(KeySchema(), SECRET_COLLECTION_DEFAULT, "Quorva Mail master key",
                                   hex.c_str(), nullptr, &error, "purpose", kPurpose, nullptr);
    OPENSSL_cleanse(hex.data(), hex.size());
    if (error)
        g_error_free(error);
    return ok && !error;
}

// --- key file -------------------------------------------------------------------------------

std::optional<Key> ReadKeyFile(const std::filesystem::path& file, bool& missing) {
    missing = false;
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) {
        missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != static_cast<off_t>(DataProtection::kKeySize))
        return std::nullopt;
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd.get(), 0600); // someone loosened it; the key is the user's alone
    Key key{};
    if (!ReadAll(fd.get(), key.data(), key.size()))
        return std::nullopt;
    return key;
}

// Publishes a fresh key by link(), so a second process never sees a half-written file and the
// first key made wins.
std::optional<Key> CreateKeyFile(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
    }
    const auto file = folder / DataProtection::kKeyFileName;
    std::string tmp = file.string() + ".XXXXXX";
    UniqueFd fd(::mkstemp(tmp.data())); // O_CREAT | O_EXCL, mode 0600
    if (fd.get() < 0)
        return std::nullopt;
    Key key{};
    const bool written = RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 &&
                         WriteAll(fd.get(), key.data(), key.size()) && ::fsync(fd.get()) == 0 &&
                         fd.Close();
    const bool linked = written && ::link(tmp.c_str(), file.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(tmp.c_str());
    if (linked) {
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            ::fsync(dir.get());
        return key;
    }
    OPENSSL_cleanse(key.data(), key.size());
    if (written && linkErrno == EEXIST) {
        bool missing = false;
        return ReadKeyFile(file, missing);
    }
    return std::nullopt;
}

std::optional<Key> KeyFromFile(const std::filesystem::path& folder, bool create) {
    bool missing = false;
    if (auto key = ReadKeyFile(folder / DataProtection::kKeyFileName, missing))
        return key;
    // A damaged key file is left alone: replacing it would lose every value protected under it.
    if (missing && create)
        return CreateKeyFile(folder);
    return std::nullopt;
}

} // namespace

DataProtection::DataProtection(std::filesystem::path keyFolder, bool trySecretService)
    : keyFolder_(std::move(keyFolder)), trySecretService_(trySecretService) {}

DataProtection::~DataProtection() {
    if (key_)
        OPENSSL_cleanse(key_->data(), key_->size());
}

DataProtection DataProtection::ForCurrentUser() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return DataProtection(UserDataDir(), bus && *bus);
}

const DataProtection::Key* DataProtection::MasterKey() {
    if (key_)
        return &*key_;
    if (trySecretService_) {
        Key key{};
        switch (LookUpSecretKey(key)) {
        case Lookup::Found:
            key_ = key;
            return &*key_;
        case Lookup::Absent:
            // Adopt a key file made while no Secret Service answered, so its values still open.
            if (auto made = KeyFromFile(keyFolder_, false)) {
                StoreSecretKey(*made);
                key_ = made;
                return &*key_;
            }
            if (RAND_bytes(key.data(), static_cast<int>(key.size())) == 1 && StoreSecretKey(key)) {
                key_ = key;
                return &*key_;
            }
            break;
        case Lookup::Unavailable:
            break;
        }
        OPENSSL_cleanse(key.data(), key.size());
    }
    key_ = KeyFromFile(keyFolder_, true);
    return key_ ? &*key_ : nullptr;
}

std::optional<std::vector<std::uint8_t>>
DataProtection::Protect(std::span<const std::uint8_t> data) {
    std::lock_guard guard(lock_);
    const Key* key = MasterKey();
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
DataProtection::Unprotect(std::span<const std::uint8_t> blob) {
    if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion ||
        blob.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return std::nullopt;
    std::lock_guard guard(lock_);
    const Key* key = MasterKey();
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
