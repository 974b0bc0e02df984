#pragma once

#include <optional>

namespace qm::core {

// A rectangle on the desktop in pixels: its top-left corner and its size.
struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// What the window system draws around a window: its title bar and borders.
struct FrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const FrameMargins&, const FrameMargins&) = default;
};

// A window's inner size and where the top-left corner of its frame goes.
struct WindowPlacement {
    int frameX = 0;
    int frameY = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// A window of the wanted inner size, made smaller where its frame would not fit the available
// area (the desktop less its panels), never larger. Without a place of its own (`framePosition`)
// it is centred in the area; with one it stays there, moved only as far as it must to be inside.
WindowPlacement fitWindow(ScreenRect available, int wantedWidth, int wantedHeight,
                          FrameMargins frame,
                          std::optional<ScreenPoint> framePosition = std::nullopt);

// Room kept at the top where the desktop does not say where its panels are: a Wayland compositor
// gives its whole output as the work area and places a window itself, below its own top bar
// (GNOME's is 32 pixels tall, Plasma's panel up to 44).
inline constexpr int kUndescribedTopBar = 48;

// The area a window may fill: the available area, less kUndescribedTopBar at the top where the
// compositor places windows itself and its available area is the whole screen.
ScreenRect roomForWindow(ScreenRect available, ScreenRect screen, bool compositorPlaces);

// Where a window of the given size goes in the bottom-right corner of the available area, all in
// device-independent pixels. The screen's own pixels are `scale` times as many, counted from the
// screen's top-left corner (`screenOrigin`); the toolkit rounds each of a position and a size to
// the nearest pixel when it converts, so the corner is chosen such that the window's right and
// bottom edges, converted, never pass those of the area, whatever the area was rounded from.
ScreenPoint placeBottomRight(ScreenRect available, ScreenPoint screenOrigin, double scale,
                             int width, int height);

} // namespace qm::core
