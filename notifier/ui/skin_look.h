#pragma once

#include "notifier/core/skins.h"

#include <QPalette>
#include <QString>

namespace qm::ui {

// A skin as the toolkit draws it: the palette of every widget and a style sheet for the frames,
// buttons, group boxes, tabs and list headers.
QPalette skinPalette(const core::SkinLook& look);
QString skinStyleSheet(const core::SkinLook& look);

// Makes the skin the look of the whole program (every window, our dialogs and message boxes):
// the Fusion style, the skin's palette and its style sheet, application-wide.
void applySkin(const core::Skin& skin);

} // namespace qm::ui
