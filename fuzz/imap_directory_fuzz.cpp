#include "notifier/core/imap_directory.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The directory comes from a web server: any bytes. The parse must stay inside its caps, take
// whole lines only, and give fields no wider than their columns.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qm::core::ImapDirectoryParse parse = qm::core::parseImapDirectory(bytes);
    if (parse.usedBytes > size || parse.usedBytes > qm::core::kMaxDirectoryBytes)
        __builtin_trap();
    if (parse.entries.size() > qm::core::kMaxDirectoryEntries)
        __builtin_trap();
    if (parse.truncated != (parse.usedBytes < size))
        __builtin_trap();
    for (const qm::core::ImapDirectoryEntry& e : parse.entries)
        if (e.domain.size() > 29 || e.host.size() > 40)
            __builtin_trap();
    // Whatever was read, reading just those bytes again gives the same entries.
    if (parse.truncated) {
        const auto again = qm::core::parseImapDirectory(bytes.substr(0, parse.usedBytes));
        if (again.entries.size() != parse.entries.size())
            __builtin_trap();
    }
    return 0;
}
