#include "platform/fd_io.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct TreeWalk {
    const TreeRemoval& how;
    dev_t device; // the emptied folder's file system
};

void removeEntries(const TreeWalk& walk, int folderFd, int depth);

// Empties and removes the subfolder `name` of `parentFd` that was seen as `seen`. It is entered
// only when the descriptor opened now is that very folder; a link swapped in is not followed.
void removeSubfolder(const TreeWalk& walk, int parentFd, const char* name, const struct stat& seen,
                     int depth) {
    if (depth < walk.how.maxDepth && (!walk.how.oneFileSystem || seen.st_dev == walk.device)) {
        const UniqueFd fd(
            ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (fd && ::fstat(fd.get(), &opened) == 0 && sameFile(opened, seen))
            removeEntries(walk, fd.get(), depth + 1);
    }
    // Only when it is empty now; something else put in its place is removed as a plain entry.
    if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0 && errno == ENOTDIR)
        ::unlinkat(parentFd, name, 0);
}

void removeEntries(const TreeWalk& walk, int folderFd, int depth) {
    // The listing gets a descriptor of its own: closedir() closes it.
    const int listFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        return;
    const std::unique_ptr<DIR, DirClose> dir(::fdopendir(listFd));
    if (!dir) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (walk.how.beforeEntry)
            walk.how.beforeEntry(name);
        if (S_ISDIR(info.st_mode))
            removeSubfolder(walk, folderFd, name.c_str(), info, depth);
        else
            ::unlinkat(folderFd, name.c_str(), 0); // a link goes, its target stays
    }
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

void removeTreeAt(int folderFd, const TreeRemoval& how) {
    struct stat info {};
    if (how.oneFileSystem && ::fstat(folderFd, &info) != 0)
        return;
    removeEntries(TreeWalk{how, info.st_dev}, folderFd, 0);
}

} // namespace qm::platform
