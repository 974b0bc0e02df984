#pragma once

#include <filesystem>

namespace qm::platform {

// Per-user data folder of the suite: $XDG_DATA_HOME/QuorvaMail (~/.local/share/QuorvaMail).
std::filesystem::path UserDataDir();

// The folder of the running executable.
std::filesystem::path ExecutableDir();

} // namespace qm::platform
