#pragma once

#include <filesystem>

namespace qm::platform {

enum class BeepKind {
    Asterisk,    // acknowledgement of a button
    Exclamation, // a warning
    Default,     // the system's default sound, heard when a sound file cannot be played
};

// The desktop's standard event sound for the kind; silent when no sound server answers. Returns
// once the server has taken the sound, which then plays on by itself; a program ending just
// after waits a moment for it.
void beep(BeepKind kind);

// Plays a sound file (WAV or Ogg Vorbis) through the desktop's sound server and returns when it
// has finished. False when it could not be played: no such file, a format the server does not
// take, no sound server.
bool playSoundFileSync(const std::filesystem::path& file);

// An installed program carries libcanberra's output drivers in lib/canberra beside it, and
// libcanberra looks only in its build's folder: this adds the carried folder to where it looks
// (LTDL_LIBRARY_PATH). Call before any thread starts; a folder without drivers changes nothing.
void useCarriedSoundDrivers(const std::filesystem::path& programDir);

} // namespace qm::platform
