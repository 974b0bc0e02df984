#pragma once

#include "notifier/core/tray_image.h"

#include <QIcon>
#include <array>

namespace qm::ui {

// Draws a tray image afresh; a value out of range draws the idle envelope.
QIcon trayImage(core::TrayImage image);

// The tray images, each drawn once, on its first use. The tray blinks between two of them every
// 700 ms for weeks: an icon drawn anew each time is a new icon to every cache keyed on icons
// (scaled pixmaps, the tray's paint), so those caches fill with copies of the same few pictures.
class TrayImages {
public:
    // Out of range: the idle envelope.
    const QIcon& operator[](core::TrayImage image);

private:
    std::array<QIcon, core::kTrayImageCount> icons_;
};

} // namespace qm::ui
