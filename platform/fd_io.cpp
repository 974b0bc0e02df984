#include "platform/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace qm::platform {
namespace {

// Runs `step` (returning what read or write returned) until `size` bytes have moved.
template <typename Step>
bool Transfer(std::size_t size, Step step) {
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

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    return Transfer(size, [&](std::size_t done) { return ::write(fd, data + done, size - done); });
}

bool WriteAll(int fd, std::string_view bytes) {
    return WriteAll(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool ReadAll(int fd, std::uint8_t* out, std::size_t size) {
    return Transfer(size, [&](std::size_t done) { return ::read(fd, out + done, size - done); });
}

bool ReadAllAt(int fd, std::uint8_t* out, std::size_t size, off_t at) {
    return Transfer(size, [&](std::size_t done) {
        return ::pread(fd, out + done, size - done, at + static_cast<off_t>(done));
    });
}

} // namespace qm::platform
