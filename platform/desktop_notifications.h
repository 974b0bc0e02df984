#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm::platform {

// A message for the desktop's notifications, in plain text.
struct DesktopNotification {
    std::u16string summary;
    std::u16string body;
    std::u16string actionLabel; // what the server may show for a click; empty: not clickable
};

// What happens when the user acts on a notification. Either may be empty.
struct NotificationHandlers {
    std::function<void()> activated; // clicked (its default action)
    std::function<void()> dismissed; // closed by the user without a click
};

// The desktop's notifications (org.freedesktop.Notifications): where the alerts go when the
// program cannot place a window of its own.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    // Shows the notification. False when no notification server took it. The handlers run on
    // the thread that owns the sender, from its event loop.
    virtual bool notify(const DesktopNotification& notification, NotificationHandlers handlers) = 0;
};

// The text arguments of a Notify call.
struct NotifyArguments {
    std::u16string summary;
    std::u16string body;
    std::vector<std::u16string> actions; // key, label, key, label …
};

// A server that announces "body-markup" reads the body as markup, where plain text that holds
// & < > would be misread or lost: those become entities. The summary is always plain text.
NotifyArguments notifyArgumentsFor(const DesktopNotification& notification, bool bodyMarkup);

// The notifications of the session bus; the sender's name is shown as the application's.
// Lives in the platform_notifications library (Qt's D-Bus module); make it on the thread that
// runs the event loop.
std::unique_ptr<DesktopNotifications> sessionBusNotifications(std::u16string_view appName);

} // namespace qm::platform
