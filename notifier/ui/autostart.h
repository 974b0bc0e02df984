#pragma once

#include <QString>
#include <string>

namespace qm::ui {

// Writes or removes the desktop's autostart entry of the program. Any failure leaves the entry
// as it was; the user hears of none. Without an executable path no entry is written.
void updateAutostartEntry(bool autostart, const std::u16string& programFolder,
                          const QString& executablePath);

} // namespace qm::ui
