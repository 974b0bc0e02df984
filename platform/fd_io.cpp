#include "platform/fd_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {
namespace {

// Runs `step` (returning what read or write returned) until `size` bytes have moved.
template <typename Step>
bool transfer(std::size_t size, Step step) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    return transfer(size, [&](std::size_t done) { return ::write(fd, data + done, size - done); });
}

bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool readAll(int fd, std::uint8_t* out, std::size_t size) {
    return transfer(size, [&](std::size_t done) { return ::read(fd, out + done, size - done); });
}

bool readAllAt(int fd, std::uint8_t* out, std::size_t size, off_t at) {
    return transfer(size, [&](std::size_t done) {
        return ::pread(fd, out + done, size - done, at + static_cast<off_t>(done));
    });
}

bool isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

UniqueFd createTemporaryAt(int dirFd, std::string_view name, mode_t mode,
                           std::string& temporaryName) {
    if (!isPlainFileName(name)) {
        errno = EINVAL;
        return UniqueFd();
    }
    // Hidden, and told apart from another run's leftovers by the process id.
    const std::string stem = "." + std::string(name) + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporaryName = stem + std::to_string(attempt) + ".new~";
        UniqueFd fd(::openat(dirFd, temporaryName.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) {
            // The umask must not take bits the file needs; nor may it keep more than asked.
            if (::fchmod(fd.get(), mode) != 0) {
                const int error = errno;
                ::unlinkat(dirFd, temporaryName.c_str(), 0);
                errno = error;
                return UniqueFd();
            }
            return fd;
        }
        if (errno != EEXIST)
            return fd;
    }
    return UniqueFd();
}

bool replaceFileAt(int dirFd, std::string_view name, std::string_view bytes, mode_t mode) {
    std::string temporary;
    UniqueFd fd = createTemporaryAt(dirFd, name, mode, temporary);
    if (!fd)
        return false;
    bool ok = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    ok = fd.close() && ok;
    if (ok)
        ok = ::renameat(dirFd, temporary.c_str(), dirFd, std::string(name).c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlinkat(dirFd, temporary.c_str(), 0);
        errno = error;
    }
    return ok;
}

} // namespace qm::platform
