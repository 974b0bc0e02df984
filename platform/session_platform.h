#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// The variables that say what kind of graphical session the program was started in. An empty
// value counts as unset.
struct SessionEnvironment {
    std::string qtQpaPlatform; // the user's own choice of Qt platform
    std::string waylandDisplay;
    std::string xdgSessionType;
    std::string display; // set by a Wayland session that runs XWayland
};

SessionEnvironment currentSessionEnvironment();

// The Qt platform to ask for, or none to leave Qt's own choice. A Wayland client cannot place
// its windows, and the alert must sit at the bottom right: in a Wayland session the program
// runs on XWayland ("xcb") when the session offers it, and on Wayland itself ("wayland") only
// when it does not. A platform the user chose is never overridden.
std::optional<std::string> qtPlatformFor(const SessionEnvironment& environment);

// Whether windows of the Qt platform `qtPlatform` are X11 windows on a Wayland compositor's
// XWayland. Compositors differ there: some keep a window where it asks to be, others (sway)
// centre every window they manage, so a window that must sit in a corner has to place itself
// outside their management.
bool onXWayland(const SessionEnvironment& environment, std::string_view qtPlatform);

} // namespace qm::platform
