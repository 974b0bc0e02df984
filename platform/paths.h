#pragma once

#include <filesystem>

namespace qm::platform {

// The user's home: $HOME when it is an absolute path, else the home the password database
// gives the effective user; empty when neither names one.
std::filesystem::path HomeDir();

// Per-user data folder of the suite: $XDG_DATA_HOME/QuorvaMail (~/.local/share/QuorvaMail);
// empty when the user has no home.
std::filesystem::path UserDataDir();

// The folder of the running executable.
std::filesystem::path ExecutableDir();

} // namespace qm::platform
