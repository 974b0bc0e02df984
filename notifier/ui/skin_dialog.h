#pragma once

#include <optional>

class QWidget;

namespace qm::ui {

class DialogTexts;

// The skin dialog: the 86 skins by name, starting at `current`. The highlighted skin is
// previewed on the whole program at once; a cancel puts `current` back. The chosen index, or
// none when cancelled.
std::optional<int> chooseSkin(QWidget* parent, int current, const DialogTexts& texts);

} // namespace qm::ui
