#pragma once

#include "setup/core/payload_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm::setup {

// The version the GNU C library's loader gives in its banner ("ld.so (Debian GLIBC 2.36-9)
// stable release version 2.36."); nullopt when the text names none.
std::optional<LibraryVersion> versionInLoaderBanner(std::string_view banner);

// The loader the carried programs name (they are linked for this machine's architecture).
std::string_view systemLoaderPath();

// Asks the system's loader for its banner, reading at most a few KiB of it; nullopt when there
// is no such loader or it says no version. Waits for it at most a few seconds.
std::optional<LibraryVersion> systemCLibrary(std::string_view loader = systemLoaderPath());

// The sentence Setup says when the system's C library is older than the carried programs need
// (`found` nullopt: none was found).
std::string cLibraryTooOld(LibraryVersion needed, std::optional<LibraryVersion> found);

} // namespace qm::setup
