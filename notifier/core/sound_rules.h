#pragma once

#include "notifier/core/options.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm::core {

// Run-time counters of the notification sounds; all start at 0 and are never stored.
struct SoundCounters {
    std::int32_t ticksSinceSound = 0;     // blink ticks since the last notification sound
    std::int32_t mailRepeatsDone = 0;     // new-mail repeats played
    std::int32_t reminderRepeatsDone = 0; // reminder repeats played
    friend bool operator==(const SoundCounters&, const SoundCounters&) = default;
};

// Ticks of the 700 ms blink timer between reminder repeats (59.5 s).
inline constexpr std::int32_t kReminderRepeatTicks = 85;

// The new-mail repeat waits until the tick count is above this: the check interval divided by
// 0.65 and truncated (92 for 60 s). Worked in whole numbers, so 13 s gives exactly 20.
std::int32_t mailRepeatTickLimit(std::int32_t checkIntervalSeconds);

enum class RepeatSound { None, Mail, Reminder };

// One repeat step of the blink tick: counts the tick and says which sound to play again, if
// any, updating the counters. A pending reminder with repeats on holds the new-mail repeats.
RepeatSound soundRepeatStep(const Options& options, bool reminderPending, SoundCounters& counters);

// A notification just played: the repeats count from here.
void mailSoundPlayed(SoundCounters& counters);     // the total of unseen letters rose
void reminderSoundPlayed(SoundCounters& counters); // a reminder fired

// The user reacted: a click on an alert message or the tray icon ends the new-mail repeats;
// closing the alert ends both.
void acknowledgeMail(const Options& options, SoundCounters& counters);
void acknowledgeAll(const Options& options, SoundCounters& counters);

// Which sound a notification plays: the standard one or the file of the setting.
struct SoundChoice {
    bool standard = false;
    std::u16string file; // the setting as the user gave it
};
SoundChoice mailSound(const Options& options);
SoundChoice reminderSound(const Options& options);

// The file a sound setting names: empty when the trimmed setting is empty; the setting itself
// when it has a folder part; otherwise the setting in the program's folder.
std::u16string soundFilePath(std::u16string_view setting, std::u16string_view programFolder);

// The file field and its button are usable only while the standard sound is not chosen.
struct SoundControlsEnabled {
    bool mailSoundFile = true;
    bool chooseMailSoundButton = true;
    bool reminderSoundFile = true;
    bool chooseReminderSoundButton = true;
    friend bool operator==(const SoundControlsEnabled&, const SoundControlsEnabled&) = default;
};
SoundControlsEnabled soundControls(bool mailStandardSound, bool reminderStandardSound);

} // namespace qm::core
