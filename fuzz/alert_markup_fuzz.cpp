#include "notifier/core/alert_markup.h"
#include "notifier/core/alert_text.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes are UTF-16 code units. Whatever the markup, the text shown is never longer than the
// markup itself; and any text, escaped, reads back as itself (bar the control characters the
// alert drops or turns into spaces).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    const auto lines = qm::core::ParseAlertMarkup(text);
    if (qm::core::AlertPlainText(lines).size() > text.size() + lines.size())
        __builtin_trap();

    std::u16string visible;
    for (const char16_t c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            visible += u' ';
        else if (c >= 0x20 && c != 0x7F)
            visible += c;
    }
    const auto escaped = qm::core::ParseAlertMarkup(qm::core::EscapeAlertText(text));
    if (qm::core::AlertPlainText(escaped) != visible || escaped.size() > 1)
        __builtin_trap();
    for (const auto& line : escaped)
        for (const auto& run : line.runs)
            if (run.bold || line.centred)
                __builtin_trap();
    return 0;
}
