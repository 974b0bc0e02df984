#pragma once

#include "platform/desktop_notifications.h"

#include <string_view>

namespace qm::core {

// What a click on a notification is offered as.
inline constexpr char16_t kNotificationOpenLabel[] = u"Открыть";

// An alert message (in the alert's markup) as a desktop notification, all plain text: its first
// line with text (a letter's date and sender, a reminder's header or when-text) is the summary,
// the lines after it (subject and text, or the event) the body, without blank lines at either
// end and with one blank line at most between paragraphs. Clickable, as the alert's message is.
platform::DesktopNotification alertNotification(std::u16string_view markup);

} // namespace qm::core
