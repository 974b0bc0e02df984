#pragma once

#include "platform/sound.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace qm::core {

// Where notification sounds go: the desktop's sound server, or a recorder in tests.
struct SoundOutput {
    // Plays a file to its end; false when it cannot be played.
    std::function<bool(const std::filesystem::path&)> playFile = platform::playSoundFileSync;
    std::function<void(platform::BeepKind)> beep = platform::beep;
};

// A short-lived worker that plays one file on its own thread and ends by
// itself; a file that cannot be played (an empty path too) gives the system's default sound.
// It holds its own copy of the path and shares nothing.
class SoundWorker {
public:
    // Starts the worker at once; it is never joined.
    static void play(std::filesystem::path file, SoundOutput output = {});

    // Workers still playing.
    static int runningCount();
};

// One notification. The standard sound is the asterisk sound and needs no
// worker; otherwise a worker plays the file the setting names (a bare name means the program's
// folder).
void playNotificationSound(bool standard, std::u16string_view setting,
                           std::u16string_view programFolder, const SoundOutput& output = {});

} // namespace qm::core
