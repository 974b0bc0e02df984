#include "cancellation.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qm::core::imap {

Cancellation::Cancellation() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancellation::~Cancellation() {
    if (fd_ >= 0)
        close(fd_);
}

void Cancellation::raise() {
    if (raised_.exchange(true) || fd_ < 0)
        return;
    // Never read: the descriptor stays readable for every wait that comes after.
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

} // namespace qm::core::imap
