#include "notifier/core/alert_markup.h"
#include "notifier/core/alert_text.h"
#include "notifier/core/text.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes are UTF-16 code units. Whatever the markup, the text shown is never longer than the
// markup itself; and any text, escaped, reads back as its cleaned form (displayText): no control
// characters and nothing that turns the direction of the text round.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    const auto lines = qm::core::parseAlertMarkup(text);
    if (qm::core::alertPlainText(lines).size() > text.size() + lines.size())
        __builtin_trap();

    const auto escaped = qm::core::parseAlertMarkup(qm::core::escapeAlertText(text));
    if (qm::core::alertPlainText(escaped) != qm::core::displayText(text) || escaped.size() > 1)
        __builtin_trap();
    for (const auto& line : escaped)
        for (const auto& run : line.runs)
            if (run.bold || line.centred)
                __builtin_trap();
    return 0;
}
