// Language files come from anywhere: parse and check arbitrary bytes, and make sure a file that
// passes the check comes back unchanged through its written form.
#include "notifier/core/language.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const qm::core::LanguageTable lines = qm::core::parseLngFile(bytes);
    if (lines.size() > size / 2 + 1)
        std::abort();
    for (const auto& line : lines)
        if (line.find_first_of(u"\r\n") != std::u16string::npos)
            std::abort();
    if (!qm::core::firstBadLine(lines)) {
        const std::vector<std::u16string_view> views(lines.begin(), lines.end());
        if (qm::core::parseLngFile(qm::core::lngFileBytes(views)) != lines)
            std::abort();
    }
    return 0;
}
