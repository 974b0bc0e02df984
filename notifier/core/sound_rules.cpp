/*
 * Decides on each blink tick whether the new-mail or the reminder sound plays again, and which
 * sound or file a notification uses. The caller owns a SoundCounters value: mailSoundPlayed and
 * reminderSoundPlayed reset it when a sound first plays, and soundRepeatStep advances it on every
 * tick. The acknowledge functions push the repeat counts past their limits, which stops the
 * repeats until the next first sound.
 */
#include "notifier/core/sound_rules.h"

#include "notifier/core/text.h"

namespace qm::core {

// Example: 60 s gives 1200 / 13 = 92, so the mail repeat comes on tick 93.
std::int32_t mailRepeatTickLimit(std::int32_t checkIntervalSeconds) {
    // x / 0.65 == x * 20 / 13; 64-bit so any stored interval is safe.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(checkIntervalSeconds) * 20 / 13);
}

RepeatSound soundRepeatStep(const Options& options, bool reminderPending, SoundCounters& counters) {
    // With both repeats off, the tick count is held at 0 instead of growing.
    if (!options.repeatMailSound && !options.repeatReminderSound) {
        counters.ticksSinceSound = 0;
        return RepeatSound::None;
    }
    ++counters.ticksSinceSound;
    // A pending reminder claims the tick even after its repeats are used up, so mail repeats wait.
    // The reminder fires at 85 ticks or more, while mail needs more than the limit.
    if (reminderPending && options.repeatReminderSound) {
        if (counters.ticksSinceSound >= kReminderRepeatTicks &&
            counters.reminderRepeatsDone < options.reminderSoundRepeats) {
            counters.ticksSinceSound = 0;
            ++counters.reminderRepeatsDone;
            return RepeatSound::Reminder;
        }
        return RepeatSound::None;
    }
    if (options.repeatMailSound &&
        counters.ticksSinceSound > mailRepeatTickLimit(options.checkIntervalSeconds) &&
        counters.mailRepeatsDone < options.mailSoundRepeats) {
        counters.ticksSinceSound = 0;
        ++counters.mailRepeatsDone;
        return RepeatSound::Mail;
    }
    return RepeatSound::None;
}

void mailSoundPlayed(SoundCounters& counters) {
    counters.ticksSinceSound = 0;
    counters.mailRepeatsDone = 0;
}

void reminderSoundPlayed(SoundCounters& counters) {
    counters.ticksSinceSound = 0;
    counters.reminderRepeatsDone = 0;
}

void acknowledgeMail(const Options& options, SoundCounters& counters) {
    // One past the limit, so the strict "<" test in soundRepeatStep fails even when the configured
    // number of repeats is 0.
    counters.mailRepeatsDone = options.mailSoundRepeats + 1;
}

void acknowledgeAll(const Options& options, SoundCounters& counters) {
    counters.mailRepeatsDone = options.mailSoundRepeats + 1;
    counters.reminderRepeatsDone = options.reminderSoundRepeats + 1;
}

SoundChoice mailSound(const Options& options) {
    return {options.mailStandardSound, options.mailSoundFile};
}

SoundChoice reminderSound(const Options& options) {
    return {options.reminderStandardSound, options.reminderSoundFile};
}

// Examples: "ding.wav" with folder "/opt/qm" gives "/opt/qm/ding.wav"; "/x/y.wav" is returned as
// is. Only the emptiness test uses the trimmed text; the path keeps the setting untrimmed.
std::u16string soundFilePath(std::u16string_view setting, std::u16string_view programFolder) {
    if (trimmed(setting).empty())
        return {};
    if (setting.find(u'/') != std::u16string_view::npos)
        return std::u16string(setting);
    std::u16string path(programFolder);
    if (path.empty() || path.back() != u'/')
        path += u'/';
    path += setting;
    return path;
}

// The order follows the struct's fields: the mail file and its button, then the reminder file and
// its button.
SoundControlsEnabled soundControls(bool mailStandardSound, bool reminderStandardSound) {
    return {!mailStandardSound, !mailStandardSound, !reminderStandardSound, !reminderStandardSound};
}

} // namespace qm::core
