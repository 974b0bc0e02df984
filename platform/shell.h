#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::platform {

// What a shell link is called here, and the help file beside the program.
inline constexpr char kLinkExtension[] = ".desktop";
inline constexpr char kHelpFileName[] = "QuorvaMail_help.html";
// What ends the name of a program file ("Quorva Mail.exe" there, "Quorva Mail" here).
inline constexpr char kProgramSuffix[] = "";

// The user's folders the programs put entries in. Each reads the XDG variables at every call
// (relative values are ignored, as the XDG rules say).
// The applications menu: $XDG_DATA_HOME/applications.
std::string applicationsMenuFolder();
// The programs started with the session: $XDG_CONFIG_HOME/autostart.
std::string autostartFolder();
// The desktop: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
std::string desktopFolder();

// The folder for programs installed for every user, when this user may install there (root:
// /opt); empty for everyone else, who installs in a folder of their own.
std::string sharedProgramsFolder();

// The path with one trailing '/', unless it is empty or already ends in one.
std::string withTrailingSlash(std::string_view path);

// The desktop folder named by a user-dirs.dirs file (XDG_DESKTOP_DIR="$HOME/…" or an absolute
// path); empty when the file names none, names it badly, or names the home folder itself.
std::string desktopDirFromUserDirs(std::string_view fileText, std::string_view home);

// The text of a desktop entry that starts `target` in `workdir` (or, for a document, opens it
// with the desktop's handler, as a shell link to a document does). Values are escaped as the
// Desktop Entry rules ask, and Exec carries the target as one quoted argument, so no character of
// a path can split it, expand a variable or add a field code.
std::string desktopEntryText(std::string_view name, std::string_view workdir,
                             std::string_view target, std::string_view description,
                             bool document = false);

// Writes the desktop entry for `target` to `linkPath` (its Name is the file's
// stem), creating the folder when missing. A target that is a file without execute permission is a
// document and is opened, not run. Replaces an existing file atomically: a reader sees the old
// entry or the new one, never half of one. False when it could not be written.
bool writeShortcut(const std::filesystem::path& workdir, const std::filesystem::path& target,
                   std::string_view description, const std::filesystem::path& linkPath);

} // namespace qm::platform
