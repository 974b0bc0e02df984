#include "platform/desktop_notifications.h"

namespace qm::platform {

NotifyArguments notifyArgumentsFor(const DesktopNotification& notification, bool bodyMarkup) {
    NotifyArguments arguments;
    arguments.summary = notification.summary;
    if (bodyMarkup) {
        arguments.body.reserve(notification.body.size());
        for (const char16_t c : notification.body) {
            switch (c) {
            case u'&':
                arguments.body += u"&amp;";
                break;
            case u'<':
                arguments.body += u"&lt;";
                break;
            case u'>':
                arguments.body += u"&gt;";
                break;
            default:
                arguments.body += c;
            }
        }
    } else {
        arguments.body = notification.body;
    }
    if (!notification.actionLabel.empty())
        arguments.actions = {u"default", notification.actionLabel};
    return arguments;
}

} // namespace qm::platform
