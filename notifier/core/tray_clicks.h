#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm::core {

// What the tray host reported. A D-Bus tray (StatusNotifierItem) reports every click, single or
// double, as an activation; an XEmbed tray reports the first press of a double click as an
// activation and the second as a double click.
enum class TrayActivation { Click, DoubleClick };

// What an activation of the D-Bus item means, by the process of the tray host that sent it.
// GNOME Shell's AppIndicator extension opens the item's menu on a single click and sends one
// activation per double click; every other host sends one per click.
TrayActivation dbusTrayActivation(std::string_view hostProcess);

// What the window does about it.
struct TrayClickAction {
    bool openNewest = false; // a single click: the newest letter's web mail
    bool restore = false;    // a double click: the window back from the tray
    friend bool operator==(const TrayClickAction&, const TrayClickAction&) = default;
};

// Tells single clicks on the tray icon from double clicks whatever the tray reports: two
// activations less than the desktop's double-click interval apart are one double click. A single
// click is therefore only known once the interval has passed without a second one; until then it
// waits, so that a double click never also opens the web mail. Times are in milliseconds of a
// monotonic clock, passed in by the caller.
class TrayClicks {
public:
    // An activation at `now`; `interval` is the desktop's double-click interval.
    TrayClickAction activated(TrayActivation kind, std::int64_t now, std::int64_t interval);
    // Time went on to `now`: a waiting single click whose interval has passed is due.
    TrayClickAction elapsed(std::int64_t now);
    // When a waiting single click becomes due; none while nothing waits.
    std::optional<std::int64_t> dueAt() const;

private:
    std::optional<std::int64_t> waitingSince_; // a first click waiting for a second
    std::int64_t waitingInterval_ = 0;
    // A double click was taken at this time: activations within its interval belong to it (a
    // D-Bus tray may send a third one for the same two clicks).
    std::optional<std::int64_t> doubleAt_;
    std::int64_t doubleInterval_ = 0;
};

} // namespace qm::core
