#pragma once

#include <QString>
#include <filesystem>

namespace qm::platform {
class DataProtection;
}

namespace qm::ui {

class MainWindow;

// The notice that the passwords in the state file are protected with the key in `keyFile`, in the
// language of languageIndex (the program's own text: a language file has no line for it).
QString keyFileNoticeText(const std::filesystem::path& keyFile, int languageIndex);

// Once the master key is settled: when the key file serves because the Secret Service did not
// answer or stayed locked, tells the user where it is, through the window's message box, once for
// this user. Nothing without protection.
void tellWhereTheKeyLives(MainWindow& window, platform::DataProtection* protection);

} // namespace qm::ui
