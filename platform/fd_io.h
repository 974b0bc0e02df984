#pragma once

#include "platform/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

// How removeTreeAt goes through a folder tree.
struct TreeRemoval {
    // Folders more than this many levels below the emptied one are not entered, so they and what
    // holds them stay when they are not empty: the bound keeps a crafted tree from using up the
    // stack or the descriptors.
    int maxDepth = 16;
    // A subfolder on another file system than the emptied folder (a mount inside) is not entered.
    bool oneFileSystem = false;
    // Called with each entry's name after the entry was looked at and before it is removed or
    // entered.
    std::function<void(std::string_view name)> beforeEntry = {};
};

// Empties the folder `folderFd`; the folder itself stays. Everything below it is reached through
// descriptors of the folders already opened, without following links: a symbolic link is
// unlinked and what it points at is never entered or touched, and a subfolder is entered only
// when what opens is the very folder that was looked at, so one swapped for a link midway is
// removed as a plain entry. Failures are passed over: what cannot be removed stays.
void removeTreeAt(int folderFd, const TreeRemoval& how);

} // namespace qm::platform
