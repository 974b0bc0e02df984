/*
 * Table-driven tests of three placement helpers. fitWindow must centre a window, or keep it at a
 * requested point, with its frame inside an available area, and shrink the client size when it
 * cannot fit. placeBottomRight must choose a device-independent corner that still ends inside the
 * screen after the toolkit converts it back to screen pixels. roomForWindow must reserve a top bar
 * in one case only. Each placement row checks an exact result and then, separately, the
 * containment rule itself.
 */
#include "notifier/core/screen_fit.h"

#include <cmath>
#include <gtest/gtest.h>

namespace qm::core {
namespace {

TEST(ScreenFit, TheWindowKeepsInsideTheAvailableArea) {
    // Zero margins stand for a frame not measured yet; titled adds 4 + 4 = 8 pixels of width and
    // 28 + 4 = 32 of height around the client area.
    const FrameMargins none;
    const FrameMargins titled{4, 28, 4, 4}; // a title bar and thin borders
    // Expected placements are frame x, frame y, client width, client height. In the first row 533
    // + 8 = 541 leaves (1366 - 541) / 2 = 412.5, taken as 412, and 812 + 32 exceeds 738, so the
    // client height becomes 738 - 32 = 706 at y 0.
    struct Row {
        const char* what;
        ScreenRect available;
        int width, height;
        FrameMargins frame;
        std::optional<ScreenPoint> at;
        WindowPlacement placed;
    } rows[] = {
        {"1366x768 less a 30 px panel: the lists give the height back",
         {0, 0, 1366, 738},
         533,
         812,
         titled,
         std::nullopt,
         {412, 0, 533, 706}},
        {"the short window fits there, centred",
         {0, 0, 1366, 738},
         533,
         642,
         titled,
         std::nullopt,
         {412, 32, 533, 642}},
        {"before the frame is known",
         {0, 0, 1366, 738},
         533,
         812,
         none,
         std::nullopt,
         {416, 0, 533, 738}},
        {"a full HD desktop takes the window whole",
         {0, 0, 1920, 1050},
         533,
         812,
         titled,
         std::nullopt,
         {689, 103, 533, 812}},
        {"a netbook with its panel on top: both sides give",
         {0, 24, 1024, 576},
         1100,
         812,
         {2, 2, 2, 2},
         std::nullopt,
         {0, 24, 1020, 572}},
        {"a second monitor to the right",
         {1920, 0, 1280, 1024},
         533,
         812,
         none,
         std::nullopt,
         {2293, 106, 533, 812}},
        {"a window that fits stays where it is",
         {0, 0, 1366, 738},
         533,
         642,
         titled,
         ScreenPoint{100, 20},
         {100, 20, 533, 642}},
        {"one past the bottom right comes back just inside",
         {0, 0, 1366, 738},
         533,
         642,
         titled,
         ScreenPoint{900, 500},
         {825, 64, 533, 642}},
        {"one past the top left too",
         {0, 30, 1366, 738},
         533,
         642,
         titled,
         ScreenPoint{-50, -10},
         {0, 30, 533, 642}},
        {"a grown window is pulled up, not cut",
         {0, 0, 1366, 738},
         533,
         812,
         titled,
         ScreenPoint{412, 32},
         {412, 0, 533, 706}},
    };
    // A requested point is clamped, not centred: at (900, 500) the furthest frame corner that fits
    // is 1366 - 541 = 825 across and 738 - 674 = 64 down.
    for (const Row& r : rows) {
        const WindowPlacement placed = fitWindow(r.available, r.width, r.height, r.frame, r.at);
        EXPECT_EQ(placed, r.placed) << r.what << ": " << placed.frameX << "," << placed.frameY
                                    << " " << placed.width << "x" << placed.height;
        // The frame inside the area, whatever was asked.
        EXPECT_GE(placed.frameX, r.available.x) << r.what;
        EXPECT_GE(placed.frameY, r.available.y) << r.what;
        // The far edge is frame position plus left margin, client width and right margin; in the
        // netbook row 0 + 2 + 1020 + 2 = 1024, exactly the area's width.
        EXPECT_LE(placed.frameX + r.frame.left + placed.width + r.frame.right,
                  r.available.x + r.available.width)
            << r.what;
        EXPECT_LE(placed.frameY + r.frame.top + placed.height + r.frame.bottom,
                  r.available.y + r.available.height)
            << r.what;
    }
}

// The toolkit's conversions between the screen's pixels and device-independent ones: each of an
// offset from the screen's origin and a length is rounded to the nearest, halves away from zero.
int rounded(double value) {
    return static_cast<int>(std::lround(value));
}

// One axis of a rectangle, so x and y pass through the conversions independently.
struct Axis {
    int start;
    int length;
};

// Offset and length are divided and rounded separately, so start + length need not equal the
// rounded end. At scale 2 a height of 2103 becomes lround(1051.5) = 1052, half a pixel more than
// the screen has.
Axis toIndependent(Axis device, int origin, double scale) {
    return {origin + rounded((device.start - origin) / scale), rounded(device.length / scale)};
}

// Multiplies where toIndependent divides, with the same separate rounding of offset and length.
Axis toDevice(Axis independent, int origin, double scale) {
    return {origin + rounded((independent.start - origin) * scale),
            rounded(independent.length * scale)};
}

// Places a window of `length` at the end of a screen-pixel area the way the alert is placed,
// and gives its edges in screen pixels.
Axis placedOnDevice(Axis area, int origin, double scale, int length) {
    const Axis independent = toIndependent(area, origin, scale);
    // Only x is examined: the y extent is a fixed 1000 with a 10-high window, and `length` is the
    // window width.
    const ScreenPoint corner = placeBottomRight({independent.start, 0, independent.length, 1000},
                                                {origin, 0}, scale, length, 10);
    // Converting the corner with the window's own length gives the screen-pixel edges the toolkit
    // would draw.
    return toDevice({corner.x, length}, origin, scale);
}

TEST(ScreenFit, TheAlertsCornerStaysInsideAtEveryScale) {
    struct Row {
        const char* what;
        ScreenRect device; // the available area in the screen's pixels
        ScreenPoint origin;
        double scale;
        int width, height;
        // In the 4K row with a panel, 931 ends at 931 * 2 + 120 * 2 = 2102, within 2103, where 932
        // would reach 2104.
        ScreenPoint corner; // device-independent
    } rows[] = {
        {"no scaling: flush with the corner", {0, 0, 1920, 1050}, {0, 0}, 1, 400, 120, {1520, 930}},
        {"4K at 2, a panel of 57 px: the bottom was rounded up from 2103",
         {0, 0, 3840, 2103},
         {0, 0},
         2,
         400,
         120,
         {1519, 931}},
        {"4K at 2 without a panel", {0, 0, 3840, 2160}, {0, 0}, 2, 400, 120, {1519, 959}},
        {"1.5 on an odd height", {0, 0, 2560, 1409}, {0, 0}, 1.5, 500, 154, {1206, 784}},
        {"1.25 on odd sizes", {0, 0, 1919, 1049}, {0, 0}, 1.25, 400, 120, {1135, 719}},
        {"1.75 on odd sizes", {0, 0, 3839, 2125}, {0, 0}, 1.75, 548, 154, {1645, 1059}},
        {"a panel on top and a second screen at 2: exact, flush",
         {1920, 53, 3840, 2107},
         {1920, 0},
         2,
         400,
         120,
         {3439, 960}},
    };
    for (const Row& r : rows) {
        const Axis x = toIndependent({r.device.x, r.device.width}, r.origin.x, r.scale);
        const Axis y = toIndependent({r.device.y, r.device.height}, r.origin.y, r.scale);
        const ScreenPoint corner = placeBottomRight({x.start, y.start, x.length, y.length},
                                                    r.origin, r.scale, r.width, r.height);
        EXPECT_EQ(corner, r.corner) << r.what << ": " << corner.x << "," << corner.y;
        const Axis right = toDevice({corner.x, r.width}, r.origin.x, r.scale);
        const Axis bottom = toDevice({corner.y, r.height}, r.origin.y, r.scale);
        EXPECT_LE(right.start + right.length, r.device.x + r.device.width) << r.what;
        EXPECT_LE(bottom.start + bottom.length, r.device.y + r.device.height) << r.what;
    }

    // Every area length from 1000 to 1200 screen pixels, odd and even, at the usual scales:
    // never past the end, and never more than two of the screen's own steps short of it.
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.25, 3.0})
        for (int length = 1000; length <= 1200; ++length)
            for (const int size : {120, 151, 154}) {
                // Starting at 17 rather than 0 makes the offset round too, not only the length: 17
                // / 1.25 is 13.6.
                const Axis area{17, length};
                const Axis placed = placedOnDevice(area, 0, scale, size);
                const int gap = area.start + area.length - (placed.start + placed.length);
                EXPECT_GE(gap, 0) << "scale " << scale << ", length " << length << ", size "
                                  << size;
                // The bound is 3 at scale 1.25 and 5 at 2.25.
                EXPECT_LE(gap, static_cast<int>(std::ceil(2 * scale)))
                    << "scale " << scale << ", length " << length << ", size " << size;
                // At scale 1 nothing rounds, so the window must be flush.
                if (scale == 1.0) {
                    EXPECT_EQ(gap, 0) << length;
                }
            }
}

// On an output whose compositor says nothing of its panels the window keeps clear of a top bar;
// where the desktop describes its work area, or places nothing itself, the area is as given.
TEST(RoomForWindow, KeepsClearOfATopBarOnlyWhereNobodySaysWhereItIs) {
    const ScreenRect screen{0, 0, 1366, 768};
    // With the area equal to the whole output and the compositor placing, 48 pixels come off the
    // top: y 48, height 768 - 48 = 720.
    const struct {
        const char* what;
        ScreenRect available;
        bool compositorPlaces;
        ScreenRect room;
    } rows[] = {
        {"Wayland, no work area", screen, true, {0, 48, 1366, 720}},
        {"Wayland, a work area described", {0, 32, 1366, 736}, true, {0, 32, 1366, 736}},
        {"X11, a panel-less desktop", screen, false, screen},
        {"Wayland, a tiny output", {0, 0, 320, 90}, true, {0, 0, 320, 90}},
    };
    for (const auto& r : rows) {
        // The second argument is the whole output; for the last row it is the tiny output itself,
        // so area and output are equal there and still nothing is taken off.
        const ScreenRect tiny{0, 0, 320, 90};
        EXPECT_EQ(
            roomForWindow(r.available, r.available == tiny ? tiny : screen, r.compositorPlaces),
            r.room)
            << r.what;
    }
}

} // namespace
} // namespace qm::core
