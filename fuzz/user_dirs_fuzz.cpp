// The user-dirs file is the user's to write: read arbitrary text and make sure an answer is
// either nothing or an absolute path.
#include "platform/shell.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string dir = qm::platform::desktopDirFromUserDirs(text, "/home/u");
    if (!dir.empty() && dir.front() != '/')
        std::abort();
    return 0;
}
