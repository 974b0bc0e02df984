/*
 * Emulates a registry over plain folders: a current-user key is a folder below
 * root_/HKEY_CURRENT_USER and each value is a file named after it. Machine keys answer only from a
 * fixed table, and the shell-folders key answers from specialFolderPath, with no folder behind it.
 * openKey or openKeyReadOnly records openKey_ and access_, which readString and writeString then
 * use until closeKey clears them. rootHive must be set before a key is opened, since both open
 * calls and all value calls branch on it.
 */
#include "platform/registry.h"

#include "platform/paths.h"
#include "platform/shell.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kCurrentUserFolder[] = "HKEY_CURRENT_USER";

// The machine's values: read-only here, as a user sees them.
struct FixedValue {
    std::string_view key;
    std::string_view name;
    std::string_view value;
};
// Keys and names are matched by exact string equality, so a key spelled in another case is not
// found.
constexpr std::array kMachineValues = {
    FixedValue{kCurrentVersionKey, "ProgramFilesDir", "/opt"},
};

// Each name maps to the folder id handed to specialFolderPath when that value is read.
constexpr std::array<std::pair<std::string_view, int>, 3> kShellFolderValues = {{
    {"Programs", kProgramsFolder},
    {"Startup", kAutostartFolder},
    {"Desktop", kDesktopFolder},
}};

// Backslashes pass here; only keyComponents splits on them, so a component can never climb out of
// or embed a path.
bool nameIsSafe(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// "A\B\C" (a leading backslash allowed) as its components; nullopt when one is not a safe name.
std::optional<std::vector<std::string_view>> keyComponents(std::string_view key) {
    // For example "\Software\X" gives {"Software", "X"}, while "A\\B" or "A\" holds an empty part
    // and is refused. An empty key gives no parts, which keyFolder turns into the hive folder
    // itself.
    if (key.starts_with('\\'))
        key.remove_prefix(1);
    std::vector<std::string_view> parts;
    if (key.empty())
        return parts;
    while (true) {
        const std::size_t end = key.find('\\');
        const std::string_view part = key.substr(0, end);
        if (!nameIsSafe(part))
            return std::nullopt;
        parts.push_back(part);
        if (end == std::string_view::npos)
            return parts;
        key.remove_prefix(end + 1);
    }
}

// A leading backslash makes the key absolute and drops the base: base "Software\A" with key "B"
// gives "Software\A\B", with key "\B" gives "B".
std::string joined(std::string_view base, std::string_view key) {
    if (key.starts_with('\\') || base.empty())
        return std::string(key.starts_with('\\') ? key.substr(1) : key);
    return std::string(base) + "\\" + std::string(key);
}

bool isMachineKey(std::string_view key) {
    for (const FixedValue& v : kMachineValues)
        if (v.key == key)
            return true;
    return false;
}

} // namespace

fs::path defaultRegistryRoot() {
    return userDataDir() / "registry";
}

std::optional<fs::path> Registry::keyFolder(std::string_view key) const {
    const auto parts = keyComponents(key);
    if (!parts)
        return std::nullopt;
    fs::path folder = root_ / kCurrentUserFolder;
    for (const std::string_view part : *parts)
        folder /= fs::path(std::string(part));
    return folder;
}

bool Registry::openKey(std::string_view key, bool canCreate) {
    closeKey();
    const std::string full = joined({}, key);
    // canCreate is ignored here: a machine key opens only when it is in the table and the
    // effective user is root.
    if (rootHive == Hive::LocalMachine) {
        // Full access to the machine's keys is an administrator's; nothing is ever created there.
        if (::geteuid() != 0 || !isMachineKey(full))
            return false;
        openKey_ = full;
        access_ = Access::Full;
        return true;
    }
    const auto folder = keyFolder(full);
    if (!folder)
        return false;
    std::error_code ec;
    // The shell-folders key is accepted without a folder; any other missing folder is created only
    // when canCreate allows it.
    if (full != kShellFoldersKey && !fs::is_directory(*folder, ec)) {
        if (!canCreate || !fs::create_directories(*folder, ec) || ec)
            return false;
    }
    openKey_ = full;
    access_ = Access::Full;
    return true;
}

bool Registry::openKeyReadOnly(std::string_view key) {
    closeKey();
    const std::string full = joined({}, key);
    // Reading a machine key needs no root, only a key that is in the table.
    if (rootHive == Hive::LocalMachine) {
        if (!isMachineKey(full))
            return false;
    } else {
        const auto folder = keyFolder(full);
        std::error_code ec;
        if (!folder || (full != kShellFoldersKey && !fs::is_directory(*folder, ec)))
            return false;
    }
    openKey_ = full;
    access_ = Access::Read;
    return true;
}

void Registry::closeKey() {
    openKey_.clear();
    access_ = Access::None;
}

std::optional<std::string> Registry::readString(std::string_view name) const {
    if (access_ == Access::None || !nameIsSafe(name))
        return std::nullopt;
    if (rootHive == Hive::LocalMachine) {
        for (const FixedValue& v : kMachineValues)
            if (v.key == openKey_ && v.name == name)
                return std::string(v.value);
        return std::nullopt;
    }
    if (openKey_ == kShellFoldersKey) {
        for (const auto& [valueName, csidl] : kShellFolderValues)
            if (valueName == name)
                return specialFolderPath(csidl);
        return std::nullopt;
    }
    const auto folder = keyFolder(openKey_);
    if (!folder)
        return std::nullopt;
    const fs::path file = *folder / std::string(name);
    std::error_code ec;
    // symlink_status keeps a value that is itself a link from being followed; the whole file is
    // then read as the value.
    if (!fs::is_regular_file(fs::symlink_status(file, ec)))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Registry::writeString(std::string_view name, std::string_view value) {
    // Only a key opened with full access in the current-user hive takes writes; the shell-folders
    // values are computed and cannot be written.
    if (access_ != Access::Full || rootHive != Hive::CurrentUser || openKey_ == kShellFoldersKey ||
        !nameIsSafe(name))
        return false;
    const auto folder = keyFolder(openKey_);
    if (!folder)
        return false;
    // Written beside and renamed over, so a reader sees the old value or the new one.
    const fs::path file = *folder / std::string(name);
    // The temporary lies in the same folder so that the rename stays on one file system.
    const fs::path temporary = *folder / (std::string(name) + ".new~");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(value.data(), static_cast<std::streamsize>(value.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (!ec)
        return true;
    std::error_code ignored; // the rename's failure is the one that counts
    fs::remove(temporary, ignored);
    return false;
}

bool Registry::deleteKey(std::string_view key) {
    // No key needs to be open: the key is relative to openKey_, or to the hive when it starts with
    // a backslash.
    if (rootHive != Hive::CurrentUser || key.empty())
        return false;
    const std::string full = joined(openKey_, key);
    const auto folder = keyFolder(full);
    // A key of just "\" joins to an empty string, so the hive folder itself is never removed.
    if (!folder || full.empty())
        return false;
    std::error_code ec;
    // A link standing where the key's folder should be is refused rather than removed.
    if (!fs::is_directory(fs::symlink_status(*folder, ec)))
        return false;
    // remove_all removes a symbolic link found below, never what it points at.
    return fs::remove_all(*folder, ec) > 0 && !ec;
}

// The registry's hive is left set to `hive` and its key closed. An empty string stands for both a
// missing value and an empty one.
std::string readRegistryString(Registry& registry, Hive hive, std::string_view key,
                               std::string_view value) {
    registry.rootHive = hive;
    std::string result;
    if (registry.openKey(key, false))
        result = registry.readString(value).value_or(std::string{});
    registry.closeKey();
    return result;
}

std::string readRegistryString(Hive hive, std::string_view key, std::string_view value) {
    Registry registry;
    return readRegistryString(registry, hive, key, value);
}

} // namespace qm::platform
