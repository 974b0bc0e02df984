#include "notifier/core/screen_fit.h"

#include <algorithm>
#include <cmath>

namespace qm::core {
namespace {

// Products of a scale like 1.1 carry binary noise; a whole number must stay one.
constexpr double kNoise = 1e-9;

// One axis of a window: its inner length and where its frame starts.
struct Span {
    int start;
    int length;
};

Span fitAxis(int areaStart, int areaLength, int wanted, int before, int after,
             std::optional<int> frameStart) {
    const int length = std::max(1, std::min(wanted, areaLength - before - after));
    const int outer = length + before + after;
    const int last = areaStart + std::max(0, areaLength - outer); // the last start that fits
    const int start = frameStart ? std::clamp(*frameStart, areaStart, last)
                                 : areaStart + std::max(0, areaLength - outer) / 2;
    return {start, length};
}

// The toolkit's rounding of scaled lengths and offsets: to the nearest, halves away from zero.
int scaled(int value, double scale) {
    return static_cast<int>(std::lround(value * scale));
}

// The nearest the area's far edge can be in screen pixels, measured from the screen's origin:
// the area was scaled down from screen pixels and rounded, so its start and its length may each
// stand for up to half a pixel less than they say.
int leastDeviceEnd(int areaOffset, int areaLength, double scale) {
    const int offset =
        std::max(0, static_cast<int>(std::ceil((areaOffset - 0.5) * scale - kNoise)));
    const int length =
        std::max(0, static_cast<int>(std::ceil((areaLength - 0.5) * scale - kNoise)));
    return offset + length;
}

// The furthest offset from the screen's origin at which `length`, scaled, ends by the area's end.
int placeAtEnd(int areaOffset, int areaLength, double scale, int length) {
    const int end = leastDeviceEnd(areaOffset, areaLength, scale) - scaled(length, scale);
    int offset = static_cast<int>(std::floor(end / scale)) + 1;
    while (offset > areaOffset && scaled(offset, scale) > end)
        --offset;
    while (scaled(offset + 1, scale) <= end) // a scale below 1
        ++offset;
    return std::max(offset, areaOffset);
}

} // namespace

WindowPlacement fitWindow(ScreenRect available, int wantedWidth, int wantedHeight,
                          FrameMargins frame, std::optional<ScreenPoint> framePosition) {
    const Span x = fitAxis(available.x, available.width, wantedWidth, frame.left, frame.right,
                           framePosition ? std::optional(framePosition->x) : std::nullopt);
    const Span y = fitAxis(available.y, available.height, wantedHeight, frame.top, frame.bottom,
                           framePosition ? std::optional(framePosition->y) : std::nullopt);
    return {x.start, y.start, x.length, y.length};
}

ScreenRect roomForWindow(ScreenRect available, ScreenRect screen, bool compositorPlaces) {
    if (!compositorPlaces || available != screen || available.height <= 2 * kUndescribedTopBar)
        return available;
    return {available.x, available.y + kUndescribedTopBar, available.width,
            available.height - kUndescribedTopBar};
}

ScreenPoint placeBottomRight(ScreenRect available, ScreenPoint screenOrigin, double scale,
                             int width, int height) {
    if (!(scale > 0) || !std::isfinite(scale))
        scale = 1;
    return {
        screenOrigin.x + placeAtEnd(available.x - screenOrigin.x, available.width, scale, width),
        screenOrigin.y + placeAtEnd(available.y - screenOrigin.y, available.height, scale, height)};
}

} // namespace qm::core
