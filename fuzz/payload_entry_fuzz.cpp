// A compressed payload entry: arbitrary bytes as the stored frame, with an installed length taken
// from the first four bytes. Unpacking never hands over more than that length, and says Done only
// when it handed over exactly that.
#include "setup/core/payload.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5)
        return 0;
    const std::uint32_t length = (data[0] | data[1] << 8 | data[2] << 16) & 0x3fffff; // 4 MiB
    const int fd = ::memfd_create("frame", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data + 4, size - 4) != static_cast<ssize_t>(size - 4))
        std::abort();
    qm::setup::PayloadTable table;
    table.packed = true;
    table.entries = {{"/a", 1, length, qm::setup::kEntryCompressed, size - 4}};
    std::uint64_t given = 0;
    const qm::setup::Unpacked result =
        qm::setup::unpackEntry(fd, table, 0, [&](std::span<const std::uint8_t> piece) {
            given += piece.size();
            if (given > length)
                std::abort();
            return true;
        });
    if (result == qm::setup::Unpacked::Done && given != length)
        std::abort();
    if (result == qm::setup::Unpacked::SinkFailed)
        std::abort();
    ::close(fd);
    return 0;
}
