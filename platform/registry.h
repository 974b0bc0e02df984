#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// The two hives the suite touches.
enum class Hive { CurrentUser, LocalMachine };

// Keys the installer, the uninstaller and the wizard share.
inline constexpr char kUninstallParentKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
inline constexpr char kShellFoldersKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The per-user store of the suite's registry: $XDG_DATA_HOME/QuorvaMail/registry.
std::filesystem::path defaultRegistryRoot();

// A registry accessor in the manner of the one the programs were written against: set the root
// hive, open a key, read or write string values, delete keys.
//
// Here HKEY_CURRENT_USER is a folder tree under the store root, a key being a folder and a string
// value a file holding its bytes, with the key path kept as on Windows ("Software\Microsoft\…").
// HKEY_LOCAL_MACHINE is read-only and opens with full access only for root, as it opens only for
// an administrator there; it answers "ProgramFilesDir" (/opt). The "Shell Folders" key of the
// current user answers the special folders.
//
// Key and value names are checked: a component that is empty, "." or "..", or holds '/' or NUL
// never reaches the file system, so no name can lead out of the store.
class Registry {
public:
    Registry() : root_(defaultRegistryRoot()) {}
    explicit Registry(std::filesystem::path storeRoot) : root_(std::move(storeRoot)) {}

    Hive rootHive = Hive::CurrentUser;

    // Opens a key with full access; creates it (and its parents) when missing and canCreate.
    bool openKey(std::string_view key, bool canCreate);
    // Opens an existing key for reading only.
    bool openKeyReadOnly(std::string_view key);
    void closeKey();

    // The value of the open key; nullopt when no key is open or the value is missing.
    std::optional<std::string> readString(std::string_view name) const;
    // Writes (replaces) a value of the key opened with full access. False on any failure.
    bool writeString(std::string_view name, std::string_view value);
    // Deletes a subkey of the open key (of the root when none is open) with all below it.
    // False when it did not exist or could not be removed.
    bool deleteKey(std::string_view key);

private:
    enum class Access { None, Read, Full };
    std::optional<std::filesystem::path> keyFolder(std::string_view key) const;

    std::filesystem::path root_;
    std::string openKey_;
    Access access_ = Access::None;
};

// A string value of a key opened with full access and not created; empty when
// the key cannot be opened so, or the value is missing.
std::string readRegistryString(Hive hive, std::string_view key, std::string_view value);
std::string readRegistryString(Registry& registry, Hive hive, std::string_view key,
                               std::string_view value);

} // namespace qm::platform
