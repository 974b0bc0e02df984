#pragma once

#include "platform/install_record.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qm::uninstall {

// The menu folder the install record names; empty when missing.
std::string readStartMenuFolder(const platform::InstallRecords& records);

// The install folder the record names: the folder part of the uninstaller's path with its
// quotation marks removed; empty when there is none.
std::string registeredInstallFolder(const platform::InstallRecords& records);

// Removes the install record with everything in it.
void deleteRegistration(platform::InstallRecords& records);

// Called during a removal with each entry's name after the entry was looked at and before it is
// removed or entered. Tests change the tree there to show that a change at that moment is harmless.
using EntryHook = std::function<void(std::string_view name)>;

// Removes the folder's content, then the folder when it is empty. The folder must
// be a folder owned by this user, not a link. Everything below it is reached through descriptors of
// the folders already opened: a symbolic link is removed itself and what it points at is never
// entered or touched, even when a subfolder is swapped for a link while the removal runs; a
// subfolder on another file system is not entered. Failures are passed over.
void removeFolder(const std::filesystem::path& folder, const EntryHook& beforeEntry = {});

// Whether the program folder may be emptied: the registered install folder is a folder itself
// (not a link) owned by this user, it is the program's folder (the same folder, however the paths
// are spelt) and it holds the installed notifier as a plain file.
bool mayRemoveProgramFolder(const std::filesystem::path& ownFolder,
                            const std::string& registeredFolder);

struct UninstallResult {
    bool confirmed = false;
    bool folderRemoved = false; // the program folder was emptied
    bool folderKept = false;    // it was not the install folder, so nothing in it was touched
};

// The whole run: the question, the Start-menu links and folder, the desktop link, the record, the
// program folder (the folder of `ownFile`). `ask` puts the question; `tellFolderKept` says that
// the folder was left because it is not the install folder.
UninstallResult runUninstall(platform::InstallRecords& records,
                             const std::filesystem::path& ownFile, const std::function<bool()>& ask,
                             const std::function<void()>& tellFolderKept);

} // namespace qm::uninstall
