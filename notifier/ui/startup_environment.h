#pragma once

#include "notifier/core/check_worker.h"
#include "notifier/core/sntp.h"
#include "notifier/core/sound_worker.h"
#include "notifier/ui/settings.h"

#include <QString>

namespace qm::platform {
class DataProtection;
class DesktopNotifications;
class MachineFacts;
} // namespace qm::platform

namespace qm::ui {

// What the window needs from its surroundings; main() fills it from the executable, tests from
// a temporary folder.
struct StartupEnvironment {
    QString programDir; // the folder of the executable; the state file lives there
    platform::DataProtection* protection = nullptr;
    QString executablePath;   // what the autostart entry starts; none: no entry is written
    ProgramSettings settings; // QuorvaMail.ini
    const platform::MachineFacts* machineFacts = nullptr; // null: this machine's own
    core::TimeQuery timeQuery;                            // unset: the time servers of the settings
    core::CheckWorker::Settings checkSettings; // how the check worker reaches the servers
    core::SoundOutput soundOutput;             // where notification sounds go
    // Set: the alerts go to the desktop's notifications instead of the alert window, which the
    // program cannot place (a Wayland session without XWayland).
    platform::DesktopNotifications* notifications = nullptr;
};

} // namespace qm::ui
