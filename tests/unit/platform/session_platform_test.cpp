#include "platform/desktop_notifications.h"
#include "platform/session_platform.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace qm::platform {
namespace {

TEST(QtPlatformFor, WaylandSessionsGoToXWaylandWhenTheyHaveIt) {
    struct Row {
        SessionEnvironment
            environment; // QT_QPA_PLATFORM, WAYLAND_DISPLAY, XDG_SESSION_TYPE, DISPLAY
        std::optional<std::string> platform;
    } rows[] = {
        // An X11 session, or none announced: Qt's own choice.
        {{"", "", "x11", ":0"}, std::nullopt},
        {{"", "", "", ":0"}, std::nullopt},
        {{"", "", "tty", ""}, std::nullopt},
        // Wayland with XWayland, whichever variable tells: X11.
        {{"", "wayland-0", "wayland", ":0"}, "xcb"},
        {{"", "wayland-1", "", ":1"}, "xcb"},
        {{"", "", "wayland", ":0"}, "xcb"},
        // Wayland alone: Wayland, also when the session type is not announced.
        {{"", "wayland-0", "wayland", ""}, "wayland"},
        {{"", "wayland-1", "tty", ""}, "wayland"},
        // The user's choice stands.
        {{"wayland", "wayland-0", "wayland", ":0"}, std::nullopt},
        {{"offscreen", "wayland-0", "wayland", ""}, std::nullopt},
    };
    for (const Row& row : rows) {
        const SessionEnvironment& e = row.environment;
        EXPECT_EQ(qtPlatformFor(e), row.platform) << e.qtQpaPlatform << '|' << e.waylandDisplay
                                                  << '|' << e.xdgSessionType << '|' << e.display;
    }
}

TEST(QtPlatformFor, OnXWaylandOnlyForX11WindowsInAWaylandSession) {
    EXPECT_TRUE(onXWayland({"", "wayland-0", "", ":0"}, "xcb"));
    EXPECT_TRUE(onXWayland({"xcb", "", "wayland", ":1"}, "xcb"));
    EXPECT_FALSE(onXWayland({"", "", "x11", ":0"}, "xcb"));           // an X11 desktop
    EXPECT_FALSE(onXWayland({"", "wayland-0", "", ":0"}, "wayland")); // Wayland itself
    EXPECT_FALSE(onXWayland({"", "wayland-0", "", ":0"}, "offscreen"));
}

TEST(NotifyArgumentsFor, PlainTextStaysPlainWhateverTheServerReads) {
    const DesktopNotification n{u"10:00  -  Анна <a@b>", u"Re: 1 < 2 & 3 > 0\n<b>x</b>",
                                u"Открыть"};
    const NotifyArguments plain = notifyArgumentsFor(n, false);
    EXPECT_EQ(plain.summary, n.summary);
    EXPECT_EQ(plain.body, n.body);
    // Some markup servers read the summary as markup too: both stay text there.
    const NotifyArguments markup = notifyArgumentsFor(n, true);
    EXPECT_EQ(markup.summary, u"10:00  -  Анна &lt;a@b&gt;");
    EXPECT_EQ(markup.body, u"Re: 1 &lt; 2 &amp; 3 &gt; 0\n&lt;b&gt;x&lt;/b&gt;");
    const NotifyArguments entities = notifyArgumentsFor({u"&lt;", u"&amp;", u""}, true);
    EXPECT_EQ(entities.summary, u"&amp;lt;");
    EXPECT_EQ(entities.body, u"&amp;amp;");

    // A click is the default action; without a label the notification offers none.
    EXPECT_EQ(markup.actions, (std::vector<std::u16string>{u"default", u"Открыть"}));
    EXPECT_TRUE(notifyArgumentsFor({u"s", u"b", u""}, true).actions.empty());
}

} // namespace
} // namespace qm::platform
