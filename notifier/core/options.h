#pragma once

#include <cstdint>
#include <string>

namespace qm::core {

// The program-wide options, named after the controls that edit them, at their defaults.
struct Options {
    std::uint8_t skinIndex = 81;
    std::int32_t checkIntervalSeconds = 60; // check interval, seconds
    bool mailStandardSound = false;         // standard sound for mail
    std::u16string mailSoundFile = u"prishol_mail.wav";
    std::int32_t soundDialogWidth = 0;
    std::int32_t soundDialogHeight = 0;
    std::uint8_t soundDialogViewStyle = 2;
    std::int32_t alertDisplaySeconds = 60; // alert display time, seconds
    bool startInTray = false;              // start in tray
    bool showLetterText = false;           // letter text in the alert
    bool autostart = false;                // autostart
    bool repeatMailSound = true;
    std::int32_t mailSoundRepeats = 5;
    bool checkAllAtOnce = false; // check all accounts in every cycle
    std::int32_t warningLeadMinutes = 5;
    bool showTodaysPastEvents = false;
    bool removePastEvents = true;
    bool reminderStandardSound = false;
    std::u16string reminderSoundFile = u"budilnik.wav";
    bool repeatReminderSound = true;
    std::int32_t reminderSoundRepeats = 3;
    std::uint8_t languageIndex = 0;
    std::u16string languageFile; // language file name
    bool startupPasswordRequired = false;
    // The stored form: empty, a salted hash (U+0001 salt "$" digest) or, from older files, the
    // password in the clear until the next save hashes it.
    std::u16string storedStartupPassword;
    bool securityOff = false;
    bool foreignWeekRule = true;
};

// Ranges the controls enforce.
inline constexpr std::int32_t kMaxCheckInterval = 86400;
inline constexpr std::int32_t kMinAlertTime = 30;
inline constexpr std::int32_t kMaxAlertTime = 86400;
inline constexpr std::int32_t kMaxSoundRepeats = 999;
inline constexpr std::int32_t kMaxWarningMinutes = 60;

} // namespace qm::core
