#include "notifier/core/sound_rules.h"

#include "notifier/core/text.h"

namespace qm::core {

std::int32_t MailRepeatTickLimit(std::int32_t Spin_ProvEmSek) {
    // x / 0.65 == x * 20 / 13; 64-bit so any stored interval is safe.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(Spin_ProvEmSek) * 20 / 13);
}

RepeatSound SoundRepeatStep(const Options& options, bool AlertSobAktiv, SoundCounters& counters) {
    if (!options.Check_PovtorZvuk && !options.Check_PovtorZvukN) {
        counters.TikiZvuka = 0;
        return RepeatSound::None;
    }
    ++counters.TikiZvuka;
    if (AlertSobAktiv && options.Check_PovtorZvukN) {
        if (counters.TikiZvuka >= kReminderRepeatTicks &&
            counters.PovtorSobSdelano < options.Spin_PovtorZvukIN) {
            counters.TikiZvuka = 0;
            ++counters.PovtorSobSdelano;
            return RepeatSound::Reminder;
        }
        return RepeatSound::None;
    }
    if (options.Check_PovtorZvuk &&
        counters.TikiZvuka > MailRepeatTickLimit(options.Spin_ProvEmSek) &&
        counters.PovtorEmSdelano < options.Spin_PovtorZvukI) {
        counters.TikiZvuka = 0;
        ++counters.PovtorEmSdelano;
        return RepeatSound::Mail;
    }
    return RepeatSound::None;
}

void MailSoundPlayed(SoundCounters& counters) {
    counters.TikiZvuka = 0;
    counters.PovtorEmSdelano = 0;
}

void ReminderSoundPlayed(SoundCounters& counters) {
    counters.TikiZvuka = 0;
    counters.PovtorSobSdelano = 0;
}

void AcknowledgeMail(const Options& options, SoundCounters& counters) {
    counters.PovtorEmSdelano = options.Spin_PovtorZvukI + 1;
}

void AcknowledgeAll(const Options& options, SoundCounters& counters) {
    counters.PovtorEmSdelano = options.Spin_PovtorZvukI + 1;
    counters.PovtorSobSdelano = options.Spin_PovtorZvukIN + 1;
}

SoundChoice MailSound(const Options& options) {
    return {options.Check_IspZvuk, options.Edit_FZvuk};
}

SoundChoice ReminderSound(const Options& options) {
    return {options.Check_IspZvukN, options.Edit_FZvukN};
}

std::u16string SoundFilePath(std::u16string_view setting, std::u16string_view PapkaProg) {
    if (Trimmed(setting).empty())
        return {};
    if (setting.find(u'/') != std::u16string_view::npos)
        return std::u16string(setting);
    std::u16string path(PapkaProg);
    if (path.empty() || path.back() != u'/')
        path += u'/';
    path += setting;
    return path;
}

SoundControlsEnabled SoundControls(bool Check_IspZvuk, bool Check_IspZvukN) {
    return {!Check_IspZvuk, !Check_IspZvuk, !Check_IspZvukN, !Check_IspZvukN};
}

} // namespace qm::core
