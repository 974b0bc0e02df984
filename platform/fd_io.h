#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace qm::platform {

// Whole-buffer reads and writes on a file descriptor: they go on after a signal or a short
// transfer, and fail on an error or an early end of the file (errno then says why; EIO when the
// system moved nothing without saying why).
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);
bool WriteAll(int fd, std::string_view bytes);
bool ReadAll(int fd, std::uint8_t* out, std::size_t size);
bool ReadAllAt(int fd, std::uint8_t* out, std::size_t size, off_t at);

} // namespace qm::platform
