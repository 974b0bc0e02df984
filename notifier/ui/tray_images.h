#pragma once

#include <QIcon>
#include <array>

namespace qm::ui {

// The tray icon's 13 images: 0 the idle blue envelope, 1-9 a red envelope with that count,
// 10 a red envelope without a digit (ten or more), 11 the yellow envelope of a running check,
// 12 the blue envelope with an alarm clock.
inline constexpr int kTrayImageCount = 13;
// Draws image `index` afresh; out of range: image 0.
QIcon trayImage(int index);

// The tray images, each drawn once, on its first use. The tray blinks between two of them every
// 700 ms for weeks: an icon drawn anew each time is a new icon to every cache keyed on icons
// (scaled pixmaps, the tray's paint), so those caches fill with copies of the same few pictures.
class TrayImages {
public:
    // Out of range: image 0.
    const QIcon& operator[](int index);

private:
    std::array<QIcon, kTrayImageCount> icons_;
};

} // namespace qm::ui
