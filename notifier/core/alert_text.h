#pragma once

#include "notifier/core/records.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::core {

// Text that comes from outside (a sender's name, a subject, an event's name) made safe for the
// alert's markup: first cleaned as displayText() cleans it (no control characters, nothing that
// turns the direction of the text round), then & < > " and ' become entities, so it shows as
// written.
std::u16string escapeAlertText(std::u16string_view text);

// The alert message of a new letter: its date text (`dateTimeText` of DT, formatted by the
// caller), " - " and the sender's name in bold when there is one, the receiving address when
// more than one account is kept, then the subject and the body after blank lines. Every piece
// is escaped; the body's character entities (its HTML's, kept by the text rule) are decoded
// first, so they show as characters while the sender and the subject show as written.
std::u16string letterAlertText(const Letter& letter, std::u16string_view dateText,
                               std::size_t accountCount);

// B(x): x in bold; C(x): x in a centred block. The pieces are markup already.
std::u16string alertBold(std::u16string_view markup);
std::u16string alertCentred(std::u16string_view markup);

// The alert message of a due reminder: for a warning the centred bold header (language line
// 62) and a line break, then the centred bold when-text, two line breaks and the centred bold
// event name. The header, the when-text and the name are escaped.
std::u16string reminderAlertText(bool warning, std::u16string_view warningHeader,
                                 std::u16string_view whenText, std::u16string_view eventName);

} // namespace qm::core
