#pragma once

#include <QIcon>

namespace qm::ui {

// The tray icon's 13 images: 0 the idle blue envelope, 1-9 a red envelope with that count,
// 10 a red envelope without a digit (ten or more), 11 the yellow envelope of a running check,
// 12 the blue envelope with an alarm clock.
inline constexpr int kTrayImageCount = 13;
QIcon TrayImage(int index);

} // namespace qm::ui
