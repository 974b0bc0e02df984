#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::setup {

// The 1-based position of the last occurrence of `sub` in `s`, 0 when there is none
// (or `sub` is empty). Positions count bytes.
std::size_t lastPosition(std::string_view sub, std::string_view s);

// What the folder page's proposal is made from.
struct FolderFacts {
    std::string uninstallString;      // "UninstallString" of an earlier install, as recorded
    std::string sharedProgramsFolder; // for every user's programs; empty for a plain user
    // A disk set apart for data, preferred when it has room; the wizard has none here, where
    // programs go to the shared folder or the home.
    std::string dataDiskFolder;
    std::int64_t dataDiskFreeMb = 0;
    std::string homeFolder; // with a trailing '/'
    std::string startMenuFolder;
};

// The parent folder the folder page proposes (the steps of the page's entry): an earlier install
// folder's parent, else the data disk or the shared programs folder or the home.
std::string proposeParentFolder(const FolderFacts& facts);

// A number of megabytes as the pattern "#,###" shows it: thousands grouped with `separator`, and
// nothing at all for 0.
std::string formatThousands(std::uint64_t value, std::string_view separator);

// The entries the Start-menu page lists: the folders and the files of the Programs folder that are
// not hidden, sorted by name; nullopt when the folder cannot be read.
std::optional<std::vector<std::string>> programsFolderEntries(const std::filesystem::path& folder);

// The four bytes of "yazik.txt" for a language index (0 Russian, 1 Belarusian, 2 Ukrainian).
std::string startupLanguageFileBytes(std::int32_t index);
// Writes "yazik.txt" into the folder open as `folderFd`, replacing an earlier one: a link of that
// name is replaced, never written through. False on failure.
bool writeStartupLanguageFile(int folderFd, std::int32_t index);
// The same into a folder by its path; a folder that is itself a link is refused.
bool writeStartupLanguageFile(const std::filesystem::path& folder, std::int32_t index);

// The maker's page opened at the finish: https://<host>/index.php?id=14&spm=10; empty for a blank
// host.
std::string finishPageAddress(std::string_view host);

} // namespace qm::setup
