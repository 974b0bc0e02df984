#pragma once

#include <cstdint>
#include <string>

namespace qm::core {

// The program-wide options, named after the controls that edit them, at their defaults.
struct Options {
    std::uint8_t SkinIndex = 81;
    std::int32_t Spin_ProvEmSek = 60; // check interval, seconds
    bool Check_IspZvuk = false;       // standard sound for mail
    std::u16string Edit_FZvuk = u"prishol_mail.wav";
    std::int32_t SoundDialogWidth = 0;
    std::int32_t SoundDialogHeight = 0;
    std::uint8_t SoundDialogViewStyle = 2;
    std::int32_t Spin_VremPokVspOkn = 60; // alert display time, seconds
    bool Check_VTray = false;             // start in tray
    bool Check_OtobrTextEm = false;       // letter text in the alert
    bool Check_AutoZagr = false;          // autostart
    bool Check_PovtorZvuk = true;
    std::int32_t Spin_PovtorZvukI = 5;
    bool Check_ProvVseSrazu = false; // check all accounts in every cycle
    std::int32_t Spin_ZaSkolkPredupr = 5;
    bool Check_PokSegodSob = false;
    bool Check_UdalProshSob = true;
    bool Check_IspZvukN = false;
    std::u16string Edit_FZvukN = u"budilnik.wav";
    bool Check_PovtorZvukN = true;
    std::int32_t Spin_PovtorZvukIN = 3;
    std::uint8_t LanguageIndex = 0;
    std::u16string Edit_lang; // language file name
    bool Check_ZapuskPass = false;
    // The stored form: empty, a salted hash (U+0001 salt "$" digest) or, from older files, the
    // password in the clear until the next save hashes it.
    std::u16string Edit_PassZapusk;
    bool Check_OtklSystBezop = false;
    bool Check_VklSystBezop = true;
};

// Ranges the controls enforce.
inline constexpr std::int32_t kMaxCheckInterval = 86400;
inline constexpr std::int32_t kMinAlertTime = 30;
inline constexpr std::int32_t kMaxAlertTime = 86400;
inline constexpr std::int32_t kMaxSoundRepeats = 999;
inline constexpr std::int32_t kMaxWarningMinutes = 60;

} // namespace qm::core
