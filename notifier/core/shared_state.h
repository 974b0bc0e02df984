#pragma once

#include "options.h"
#include "records.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qm::platform {
class DataProtection;
}

namespace qm::core {

inline constexpr char16_t kVersion[] = u"2.19b";

// Everything the notifier shares between its parts: the seven lists, the options and the
// program-wide values. Owned by the main window and handed to whoever needs it. Records are held
// by pointer so a worker's account stays put while the lists change around it.
struct SharedState {
    std::vector<std::unique_ptr<Account>> accounts;
    std::vector<std::unique_ptr<Letter>> letters;
    std::vector<std::unique_ptr<Letter>> newLetters;
    std::vector<std::unique_ptr<ImapDirectoryEntry>> imapDirectory;
    std::vector<std::unique_ptr<ReminderEvent>> events;
    std::vector<std::unique_ptr<FiredReminder>> firedReminders;
    std::vector<std::uint8_t>
        alertMessageKinds; // 1 letter, 2 reminder; parallel to the alert's messages
    // Accounts deleted while a check may still hold them; freed once no check runs.
    std::vector<std::unique_ptr<Account>> retiredAccounts;

    Options options;
    // The user's key for the account passwords, which the records keep protected (see
    // account_password.h); none: they stay as typed.
    platform::DataProtection* protection = nullptr;

    std::u16string programFolder; // folder of the executable, no trailing separator
    std::u16string computerId;
    std::u16string storedComputerId;
    OptionalDay networkDay;  // today's date from a time server; none when none answered
    OptionalDay passwordDay; // the day the start-up password was last given
    bool firstPaintPending = false;
    std::u16string messageCaption = u"Внимание";

    // The check worker and the window's thread share letters, newLetters and the unseenCount and
    // newestTakenAt of the account being checked; all four are touched only under this lock.
    std::mutex lettersMutex;
    std::atomic<bool> checkRunning{false};
};

} // namespace qm::core
