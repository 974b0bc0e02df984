/*
 * Builds the text arguments of a Notify call from a plain-text notification: summary and body are
 * escaped only when the server reads markup, and one default action is added only when a label is
 * given.
 */
#include "platform/desktop_notifications.h"

namespace qm::platform {
namespace {

// & < > as entities: what a markup reader shows as the characters themselves.
std::u16string escapedMarkup(std::u16string_view text) {
    // Reserving the input's size covers text with nothing to escape; each entity only makes the
    // string grow past it.
    std::u16string escaped;
    escaped.reserve(text.size());
    for (const char16_t c : text) {
        switch (c) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

NotifyArguments notifyArgumentsFor(const DesktopNotification& notification, bool bodyMarkup) {
    NotifyArguments arguments;
    if (bodyMarkup) {
        arguments.summary = escapedMarkup(notification.summary);
        arguments.body = escapedMarkup(notification.body);
    } else {
        arguments.summary = notification.summary;
        arguments.body = notification.body;
    }
    // With an empty label no actions are sent at all, so the server offers nothing to click.
    if (!notification.actionLabel.empty())
        arguments.actions = {u"default", notification.actionLabel};
    return arguments;
}

} // namespace qm::platform
