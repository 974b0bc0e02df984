#pragma once

#include <QIcon>
#include <QSize>

namespace qm::ui {

// The flag pictures are 3:2 boxes; a flag of other proportions is centred in its box.
inline constexpr QSize kFlagIconSize(24, 16);

// The flag of a built-in language's country (0 Russia, 1 Belarus, 2 Ukraine), drawn at 16, 24
// and 32 px high; a null icon for any other index, such as a language file.
QIcon languageFlag(int languageIndex);

} // namespace qm::ui
