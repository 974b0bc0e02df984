#include "platform/session_platform.h"

#include <cstdlib>

namespace qm::platform {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

SessionEnvironment currentSessionEnvironment() {
    return {variable("QT_QPA_PLATFORM"), variable("WAYLAND_DISPLAY"), variable("XDG_SESSION_TYPE"),
            variable("DISPLAY")};
}

namespace {

bool waylandSession(const SessionEnvironment& environment) {
    return !environment.waylandDisplay.empty() || environment.xdgSessionType == "wayland";
}

} // namespace

std::optional<std::string> qtPlatformFor(const SessionEnvironment& environment) {
    if (!environment.qtQpaPlatform.empty())
        return std::nullopt;
    if (!waylandSession(environment))
        return std::nullopt;
    // Without a DISPLAY there is no XWayland to go to; say "wayland" outright, as Qt would
    // otherwise try X11 when the session type is not announced.
    return environment.display.empty() ? "wayland" : "xcb";
}

bool onXWayland(const SessionEnvironment& environment, std::string_view qtPlatform) {
    return qtPlatform == "xcb" && waylandSession(environment) && !environment.display.empty();
}

} // namespace qm::platform
