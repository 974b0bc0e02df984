#include "notifier/core/alert_notification.h"

#include "notifier/core/alert_markup.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qm::core {
namespace {

std::u16string LineText(const AlertLine& line) {
    std::u16string text;
    for (const AlertRun& run : line.runs)
        text += run.text;
    return text;
}

bool Blank(const std::u16string& text) {
    return text.find_first_not_of(u" \u00A0") == std::u16string::npos;
}

} // namespace

platform::DesktopNotification AlertNotification(std::u16string_view markup) {
    std::vector<std::u16string> lines;
    for (const AlertLine& line : ParseAlertMarkup(markup))
        lines.push_back(LineText(line));
    std::size_t first = 0;
    while (first < lines.size() && Blank(lines[first]))
        ++first;
    std::size_t end = lines.size();
    while (end > first && Blank(lines[end - 1]))
        --end;

    platform::DesktopNotification notification;
    notification.actionLabel = kNotificationOpenLabel;
    if (first == end)
        return notification;
    notification.summary = lines[first];
    std::size_t next = first + 1;
    while (next < end && Blank(lines[next]))
        ++next;
    for (std::size_t i = next; i < end; ++i) {
        // One blank line between paragraphs is enough in a notification's small box.
        if (i > next && Blank(lines[i]) && Blank(lines[i - 1]))
            continue;
        if (i > next)
            notification.body += u'\n';
        notification.body += lines[i];
    }
    return notification;
}

} // namespace qm::core
