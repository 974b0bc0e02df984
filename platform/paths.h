#pragma once

#include <filesystem>

namespace qm::platform {

// The user's home: $HOME when it is an absolute path, else the home the password database
// gives the effective user; empty when neither names one.
std::filesystem::path homeDir();

// Per-user data folder of the suite: $XDG_DATA_HOME/QuorvaMail (~/.local/share/QuorvaMail);
// empty when the user has no home.
std::filesystem::path userDataDir();

// The folder of the running executable.
std::filesystem::path executableDir();

} // namespace qm::platform
