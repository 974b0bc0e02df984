#pragma once

#include "setup/core/payload_table.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm::setup {

// The version the GNU C library's loader gives in its banner ("ld.so (Debian GLIBC 2.36-9)
// stable release version 2.36."); nullopt when the text names none.
std::optional<LibraryVersion> versionInLoaderBanner(std::string_view banner);

// The version `getconf GNU_LIBC_VERSION` gives ("glibc 2.31"); nullopt when it names none.
std::optional<LibraryVersion> versionInGetconf(std::string_view answer);

// The loader the carried programs name (they are linked for this machine's architecture).
std::string_view systemLoaderPath();

// The system's GNU C library version: the loader's banner, else getconf's answer (each read at
// most a few KiB, waited for at most a few seconds); nullopt when neither names one.
std::optional<LibraryVersion> systemCLibrary(std::string_view loader = systemLoaderPath());

// The sentence Setup says when the system's C library is older than the carried programs need
// (`found` nullopt: none was found).
std::string cLibraryTooOld(LibraryVersion needed, std::optional<LibraryVersion> found);

} // namespace qm::setup
