#include "platform/session_platform.h"

#include <cstdlib>

namespace qm::platform {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

SessionEnvironment CurrentSessionEnvironment() {
    return {Variable("QT_QPA_PLATFORM"), Variable("WAYLAND_DISPLAY"), Variable("XDG_SESSION_TYPE"),
            Variable("DISPLAY")};
}

namespace {

bool WaylandSession(const SessionEnvironment& environment) {
    return !environment.WAYLAND_DISPLAY.empty() || environment.XDG_SESSION_TYPE == "wayland";
}

} // namespace

std::optional<std::string> QtPlatformFor(const SessionEnvironment& environment) {
    if (!environment.QT_QPA_PLATFORM.empty())
        return std::nullopt;
    if (!WaylandSession(environment))
        return std::nullopt;
    // Without a DISPLAY there is no XWayland to go to; say "wayland" outright, as Qt would
    // otherwise try X11 when the session type is not announced.
    return environment.DISPLAY.empty() ? "wayland" : "xcb";
}

bool OnXWayland(const SessionEnvironment& environment, std::string_view qtPlatform) {
    return qtPlatform == "xcb" && WaylandSession(environment) && !environment.DISPLAY.empty();
}

} // namespace qm::platform
