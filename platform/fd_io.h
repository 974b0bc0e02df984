#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace qm::platform {

// Whole-buffer reads and writes on a file descriptor: they go on after a signal or a short
// transfer, and fail on an error or an early end of the file (errno then says why; EIO when the
// system moved nothing without saying why).
bool writeAll(int fd, const std::uint8_t* data, std::size_t size);
bool writeAll(int fd, std::string_view bytes);
bool readAll(int fd, std::uint8_t* out, std::size_t size);
bool readAllAt(int fd, std::uint8_t* out, std::size_t size, off_t at);

// True for a name that stays inside the folder it is looked up in: one component, not "." or
// "..", no '/', no NUL.
bool isPlainFileName(std::string_view name);

// A fresh file of our own beside `name` in the folder `dirFd`, with exactly `mode`: created
// with O_EXCL and O_NOFOLLOW, so whatever already stands at a name, link or file, is never
// opened. Its name goes to `temporaryName`. An invalid fd on failure (errno says why).
UniqueFd createTemporaryAt(int dirFd, std::string_view name, mode_t mode,
                           std::string& temporaryName);

// Writes `bytes` to a temporary file beside `name`, flushes it and renames it over `name`: a
// link standing there is replaced, never written through, and a reader sees the old file or the
// new one. False on failure (errno says why), and the temporary file is gone.
bool replaceFileAt(int dirFd, std::string_view name, std::string_view bytes, mode_t mode);

} // namespace qm::platform
