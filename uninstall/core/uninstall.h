#pragma once

#include "platform/registry.h"

#include <filesystem>
#include <functional>
#include <string>

namespace qm::uninstall {

// `ChitatPapkuPusk`: "Nazva_Papki" of the registration, opened with full access and created when
// missing (UdalKluch removes it again); empty when missing.
std::string ChitatPapkuPusk(platform::Registry& registry);

// The install folder the registration records: the folder part of "UninstallString" with its
// quotation marks removed; empty when there is none.
std::string RegisteredInstallFolder(platform::Registry& registry);

// `UdalKluch`: deletes the registration key with everything below it.
void UdalKluch(platform::Registry& registry);

// `UdalPapku`: removes the folder's content, then the folder when it is empty. A symbolic link is
// removed itself; what it points at is never entered or touched. Failures are passed over.
void UdalPapku(const std::filesystem::path& folder);

// Whether the program folder may be emptied: it is the registered install folder (the same
// folder, however the paths are spelt) and holds the installed notifier as a plain file.
bool MayRemoveProgramFolder(const std::filesystem::path& ownFolder,
                            const std::string& registeredFolder);

struct UninstallResult {
    bool confirmed = false;
    bool folderRemoved = false; // the program folder was emptied
    bool folderKept = false;    // it was not the install folder, so nothing in it was touched
};

// The whole run: the question, the Start-menu links and folder, the desktop link, the key, the
// program folder (the folder of `ownFile`). `ask` puts the question; `tellFolderKept` says that
// the folder was left because it is not the install folder.
UninstallResult Udalit(platform::Registry& registry, const std::filesystem::path& ownFile,
                       const std::function<bool()>& ask,
                       const std::function<void()>& tellFolderKept);

} // namespace qm::uninstall
