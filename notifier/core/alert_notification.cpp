/*
 * Turns an alert message in the alert's markup into a plain-text desktop notification.
 * parseAlertMarkup splits the message into lines, lineText joins each line's runs without their
 * weights, and blank decides which lines are empty. The first non-blank line becomes the summary.
 * The non-blank lines after it become the body, with blank lines trimmed from both ends.
 */
#include "notifier/core/alert_notification.h"

#include "notifier/core/alert_markup.h"

#include <cstddef>
#include <string>
#include <vector>

namespace qm::core {
namespace {

std::u16string lineText(const AlertLine& line) {
    std::u16string text;
    for (const AlertRun& run : line.runs)
        text += run.text;
    return text;
}

// Spaces and no-break spaces alone count as blank, and so does an empty line, because
// find_first_not_of then returns npos.
bool blank(const std::u16string& text) {
    return text.find_first_not_of(u" \u00A0") == std::u16string::npos;
}

} // namespace

platform::DesktopNotification alertNotification(std::u16string_view markup) {
    std::vector<std::u16string> lines;
    for (const AlertLine& line : parseAlertMarkup(markup))
        lines.push_back(lineText(line));
    std::size_t first = 0;
    while (first < lines.size() && blank(lines[first]))
        ++first;
    std::size_t end = lines.size();
    while (end > first && blank(lines[end - 1]))
        --end;

    platform::DesktopNotification notification;
    notification.actionLabel = kNotificationOpenLabel;
    // When every line is blank, or there are no lines, only the action label is set and the
    // summary and body stay empty.
    if (first == end)
        return notification;
    notification.summary = lines[first];
    std::size_t next = first + 1;
    // Blank lines right after the summary are skipped, so the body never starts with a newline.
    while (next < end && blank(lines[next]))
        ++next;
    // For lines S, "", A, "", "", B: S is the summary and the body is "A\n\nB", because the second
    // of two blank lines in a row is dropped.
    for (std::size_t i = next; i < end; ++i) {
        // One blank line between paragraphs is enough in a notification's small box.
        if (i > next && blank(lines[i]) && blank(lines[i - 1]))
            continue;
        if (i > next)
            notification.body += u'\n';
        notification.body += lines[i];
    }
    return notification;
}

} // namespace qm::core
