#pragma once

#include "platform/sound.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace qm::core {

// Where notification sounds go: the desktop's sound server, or a recorder in tests.
struct SoundOutput {
    // Plays a file to its end; false when it cannot be played.
    std::function<bool(const std::filesystem::path&)> playFile = platform::PlaySoundFileSync;
    std::function<void(platform::BeepKind)> beep = platform::Beep;
};

// `TThread_Zvuk`: a short-lived worker that plays one file on its own thread and ends by
// itself; a file that cannot be played (an empty path too) gives the system's default sound.
// It holds its own copy of the path and shares nothing.
class TThread_Zvuk {
public:
    // Starts the worker at once; it is never joined.
    static void Start(std::filesystem::path fils, SoundOutput output = {});

    // Workers still playing.
    static int Running();
};

// `IgratZvuk`: one notification. The standard sound is the asterisk sound and needs no worker;
// otherwise a worker plays the file the setting names (a bare name means the program's folder).
void IgratZvuk(bool standard, std::u16string_view setting, std::u16string_view PapkaProg,
               const SoundOutput& output = {});

} // namespace qm::core
