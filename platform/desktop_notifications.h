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

// What happens when the user acts on a notification, or when no server takes it. Any may be
// empty; at most one of them runs, once.
struct NotificationHandlers {
    std::function<void()> activated; // clicked (its default action)
    std::function<void()> dismissed; // closed by the user without a click
    // No server took it after notify returned true: an error answer, or none in time.
    std::function<void()> failed;
};

// The desktop's notifications (org.freedesktop.Notifications): where the alerts go when the
// program cannot place a window of its own.
class DesktopNotifications {
public:
    virtual ~DesktopNotifications() = default;
    // Sends the notification and returns at once: the server's answer comes later, and the window
    // never waits on it. False when it is known at once that nothing can take it (no bus); then
    // no handler runs. True otherwise, with `failed` run if no server takes it after all. The
    // handlers run on the thread that owns the sender, from its event loop.
    virtual bool notify(const DesktopNotification& notification, NotificationHandlers handlers) = 0;
};

// The text arguments of a Notify call.
struct NotifyArguments {
    std::u16string summary;
    std::u16string body;
    std::vector<std::u16string> actions; // key, label, key, label …
};

// A server that announces "body-markup" reads the body as markup, where plain text that holds
// & < > would be misread or lost: those become entities. Some such servers read the summary as
// markup too, though it should be plain, so it is escaped the same way: our texts are plain
// (dates and senders from the letters' headers), and an entity shown as such is the worst case.
NotifyArguments notifyArgumentsFor(const DesktopNotification& notification, bool bodyMarkup);

// The notifications of the session bus; the sender's name is shown as the application's.
// busAddress: another bus than the session's (tests). Lives in the platform_notifications
// library (Qt's D-Bus module); make it on the thread that runs the event loop.
std::unique_ptr<DesktopNotifications> sessionBusNotifications(std::u16string_view appName,
                                                              const std::string& busAddress = {});

} // namespace qm::platform
