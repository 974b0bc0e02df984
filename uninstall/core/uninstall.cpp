#include "uninstall/core/uninstall.h"

#include "platform/fd_io.h"
#include "platform/shell.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm::uninstall {
namespace {

namespace fs = std::filesystem;

constexpr char kRecordName[] = "Quorva Mail";
constexpr char kProductName[] = "Quorva Mail";
constexpr char kNotifierName[] = "Quorva Mail";
constexpr char kUninstallLink[] = "Uninstall Quorva Mail";
constexpr char kHelpLink[] = "Help Quorva Mail";

platform::InstallRecord readRecord(const platform::InstallRecords& records) {
    return records.read(kRecordName).value_or(platform::InstallRecord{});
}

// A folder name from the registration is used only as one plain name inside the Programs folder.
bool isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Deletes a link file (or a symbolic link of that name); never a folder.
void deleteLink(const fs::path& link) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(link, ec)))
        fs::remove(link, ec);
}

// The Exec line of a desktop entry's text; empty when it has none.
std::string execLine(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with("Exec="))
            return std::string(line);
        at = end + 1;
    }
    return {};
}

fs::path autostartEntry() {
    const std::string autostart = platform::autostartFolder();
    return autostart.empty()
               ? fs::path()
               : fs::path(autostart) / (std::string(kProductName) + platform::kLinkExtension);
}

// Whether the session's autostart entry starts this install's notifier (by the folder's path as
// recorded or as the system resolves it): then it is ours to remove. An entry that starts
// anything else (another install, the user's own) is not. Read without following a link and
// only as far as an entry can be long.
bool autostartIsOurs(const fs::path& installFolder) {
    const fs::path entry = autostartEntry();
    if (entry.empty())
        return false;
    const platform::UniqueFd fd(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    constexpr off_t kLongestEntry = 64 * 1024;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLongestEntry)
        return false;
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!platform::readAll(fd.get(), reinterpret_cast<std::uint8_t*>(text.data()), text.size()))
        return false;
    const std::string exec = execLine(text);
    std::error_code ec;
    for (const fs::path& folder : {installFolder, fs::canonical(installFolder, ec)}) {
        if (folder.empty())
            continue;
        const std::string notifier =
            (folder / (std::string(kNotifierName) + platform::kProgramSuffix)).string();
        const std::string own = execLine(
            platform::desktopEntryText(kProductName, folder.string(), notifier, kProductName));
        if (!exec.empty() && exec == own)
            return true;
    }
    return false;
}

// Folders deeper than this are not entered: an install is flat, and the bound keeps a crafted tree
// from using up the stack or the descriptors.
constexpr int kMaxDepth = 32;

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "a/b/" names the folder "a/b".
fs::path withoutTrailingSlash(const fs::path& folder) {
    return folder.has_filename() ? folder : folder.parent_path();
}

// The folder itself, not what a link of that name points at, when it belongs to this user.
platform::UniqueFd openOwnedFolder(const fs::path& folder, struct stat& info) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return platform::UniqueFd{};
    return fd;
}

// Empties the opened folder `fd` (seen as `info`), then removes it from its parent when the name
// `folder` still leads to that very folder.
void removeOpenedFolder(int fd, const struct stat& info, const fs::path& folder,
                        const EntryHook& beforeEntry) {
    platform::removeTreeAt(
        fd, {.maxDepth = kMaxDepth, .oneFileSystem = true, .beforeEntry = beforeEntry});
    const std::string name = folder.filename().string();
    if (name.empty() || name == "." || name == "..")
        return;
    const fs::path parentPath = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    const platform::UniqueFd parent(::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat now {};
    if (parent && ::fstatat(parent.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        sameFile(now, info))
        ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR); // only when it is empty
}

// The registered folder, opened once, when the program folder may be emptied; the checks and the
// removal then go through this one descriptor, so the folder cannot be exchanged in between.
platform::UniqueFd openProgramFolder(const fs::path& ownFolder, const std::string& registeredFolder,
                                     struct stat& info) {
    if (registeredFolder.empty())
        return platform::UniqueFd{};
    platform::UniqueFd fd = openOwnedFolder(withoutTrailingSlash(registeredFolder), info);
    struct stat own {};
    if (!fd || ::stat(ownFolder.c_str(), &own) != 0 || !sameFile(own, info))
        return platform::UniqueFd{};
    const std::string notifier = std::string(kNotifierName) + platform::kProgramSuffix;
    struct stat file {};
    if (::fstatat(fd.get(), notifier.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(file.st_mode))
        return platform::UniqueFd{};
    return fd;
}

} // namespace

std::string readStartMenuFolder(const platform::InstallRecords& records) {
    return readRecord(records).menuFolder.value_or(std::string{});
}

std::string registeredInstallFolder(const platform::InstallRecords& records) {
    const std::string recorded = readRecord(records).uninstallCommand.value_or(std::string{});
    std::string_view value = recorded;
    while (!value.empty() && value.front() == '"')
        value.remove_prefix(1);
    while (!value.empty() && value.back() == '"')
        value.remove_suffix(1);
    const std::size_t slash = value.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(value.substr(0, slash));
}

void deleteRegistration(platform::InstallRecords& records) {
    records.remove(kRecordName);
}

void removeFolder(const fs::path& folder, const EntryHook& beforeEntry) {
    const fs::path path = withoutTrailingSlash(folder);
    struct stat info {};
    const platform::UniqueFd fd = openOwnedFolder(path, info);
    if (fd)
        removeOpenedFolder(fd.get(), info, path, beforeEntry);
}

bool mayRemoveProgramFolder(const fs::path& ownFolder, const std::string& registeredFolder) {
    struct stat info {};
    return static_cast<bool>(openProgramFolder(ownFolder, registeredFolder, info));
}

UninstallResult runUninstall(platform::InstallRecords& records, const fs::path& ownFile,
                             const std::function<bool()>& ask,
                             const std::function<void()>& tellFolderKept) {
    UninstallResult result;
    if (!ask())
        return result;
    result.confirmed = true;

    // Read before the record goes: which Start-menu folder, and which folder was installed.
    const std::string folderPath = readStartMenuFolder(records);
    const std::string installFolder = registeredInstallFolder(records);

    const std::string ext = platform::kLinkExtension;
    const std::string programs = platform::applicationsMenuFolder();
    if (!programs.empty() && (folderPath.empty() || isPlainName(folderPath))) {
        // With no folder name recorded the links are looked for in the Programs folder itself,
        // and that folder is never removed.
        const fs::path menu =
            folderPath.empty() ? fs::path(programs) : fs::path(programs) / folderPath;
        deleteLink(menu / (std::string(kProductName) + ext));
        deleteLink(menu / (std::string(kUninstallLink) + ext));
        deleteLink(menu / (std::string(kHelpLink) + ext));
        std::error_code ec;
        if (!folderPath.empty() && fs::is_directory(fs::symlink_status(menu, ec)))
            fs::remove(menu, ec); // only when it is empty
    }
    const std::string desktop = platform::desktopFolder();
    if (!desktop.empty())
        deleteLink(fs::path(desktop) / (std::string(kProductName) + ext));

    deleteRegistration(records);

    struct stat info {};
    const platform::UniqueFd folder = openProgramFolder(ownFile.parent_path(), installFolder, info);
    if (!folder) {
        result.folderKept = true;
        if (tellFolderKept)
            tellFolderKept();
        return result;
    }
    const bool ownAutostart = autostartIsOurs(withoutTrailingSlash(installFolder));
    // The running program's own file goes too: here a file in use can be unlinked.
    removeOpenedFolder(folder.get(), info, withoutTrailingSlash(installFolder), {});
    result.folderRemoved = true;
    if (ownAutostart)
        deleteLink(autostartEntry());
    return result;
}

} // namespace qm::uninstall
