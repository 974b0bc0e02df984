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
    return !environment.WAYLAND_DISPLAY.empty() || environment.XDG_SESSION_TYPE == "wayland";
}

} // namespace

std::optional<std::string> qtPlatformFor(const SessionEnvironment& environment) {
    if (!environment.QT_QPA_PLATFORM.empty())
        return std::nullopt;
    if (!waylandSession(environment))
        return std::nullopt;
    // Without a DISPLAY there is no XWayland to go to; say "wayland" outright, as Qt would
    // otherwise try X11 when the session type is not announced.
    return environment.DISPLAY.empty() ? "wayland" : "xcb";
}

bool onXWayland(const SessionEnvironment& environment, std::string_view qtPlatform) {
    return qtPlatform == "xcb" && waylandSession(environment) && !environment.DISPLAY.empty();
}

} // namespace qm::platform
