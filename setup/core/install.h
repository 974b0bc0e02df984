#pragma once

#include "platform/install_record.h"
#include "platform/unique_fd.h"
#include "setup/core/payload_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qm::setup {

inline constexpr std::string_view kProductName = "Quorva Mail";
inline constexpr std::string_view kShortcutDescription = "Quorva Mail от MERAK_DEV";
// The product's install record is kept under this name.
inline constexpr std::string_view kRecordName = "Quorva Mail";
inline constexpr std::string_view kNotifierName = "Quorva Mail";              // + program suffix
inline constexpr std::string_view kUninstallerName = "Uninstall_Quorva Mail"; // + program suffix
inline constexpr std::string_view kUninstallLinkName = "Uninstall Quorva Mail";
inline constexpr std::string_view kHelpLinkName = "Help Quorva Mail";

// What the wizard has settled before installing.
struct InstallChoice {
    std::string installFolder;                               // the install folder, no trailing '/'
    std::string startMenuFolder = std::string(kProductName); // the Start-menu folder's name
    bool createStartMenuEntries = true; // Start-menu folder and its three links
    bool createDesktopIcon = true;      // the desktop link
};

// Saves the install record: the uninstaller's quoted path (a failure is passed over), then the
// display name and the menu folder. False when one of the last two failed.
bool writeRegistration(platform::InstallRecords& records, std::string_view installFolder,
                       std::string_view startMenuFolder);

// The progress step: Round(total / 100), ties to even; at least 1 so that a small payload still
// counts up instead of dividing by zero.
std::int32_t progressStep(std::int64_t total);
// The gauge value: Round(done / step), ties to even, at most 100.
int gaugeValue(std::int64_t done, std::int32_t step);

// The shortcut step: the Start-menu folder with its three links when createStartMenuEntries, the
// desktop link when createDesktopIcon; a special folder that cannot be resolved is passed over.
void createShortcuts(const InstallChoice& choice, std::string_view notifierPath);

struct InstallResult {
    bool installed = false;    // every file written and in place, and registered
    bool registered = false;   // the registration stands; a failed install takes it back
    std::string notifierPath;  // the installed notifier
    int filesWritten = 0;      // targets written in full
    std::string problem;       // what failed, as the message names it; empty when installed
    platform::UniqueFd folder; // the install folder, kept open for the files the finish writes
};

// The folder, each payload entry copied chunk by chunk from `installer` (its payload
// already checked) into a temporary file beside its name, the registration, the files put in
// place, the shortcuts. `gauge` is called with the new value each time the rounded progress
// changes.
//
// Nothing is written through a link: the folder and its parent must not be links, the folder
// must be the user's own, and each file is a fresh one renamed over its name, so that a link or
// a file standing there (a running notifier's too) is replaced and what it points at is left
// alone. When any step fails, what was done is undone (the temporary files, a folder made for
// this install, the registration as it was before) and `problem` says what failed.
InstallResult install(const InstallChoice& choice, const PayloadTable& table,
                      const std::filesystem::path& installer, platform::InstallRecords& records,
                      const std::function<void(int)>& gauge);

} // namespace qm::setup
