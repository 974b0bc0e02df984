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
    std::vector<std::unique_ptr<AListEm>> ListEm;
    std::vector<std::unique_ptr<AListPism>> ListPism;
    std::vector<std::unique_ptr<AListPism>> ListPismNew;
    std::vector<std::unique_ptr<AListImap>> ListImap;
    std::vector<std::unique_ptr<AListSob>> ListSob;
    std::vector<std::unique_ptr<AListSobty>> ListSobty;
    std::vector<std::uint8_t> ListAlert; // 1 letter, 2 reminder; parallel to the alert's messages
    // Accounts deleted while a check may still hold them; freed once no check runs.
    std::vector<std::unique_ptr<AListEm>> RetiredAccounts;

    Options options;
    // The user's key for the account passwords, which the records keep protected (see
    // account_password.h); none: they stay as typed.
    platform::DataProtection* protection = nullptr;

    std::u16string PapkaProg; // folder of the executable, no trailing separator
    std::u16string ComputerId;
    std::u16string StoredComputerId;
    std::int32_t NetDay = 0;
    std::int32_t PassDay = 0;
    bool PervayaOtrisovka = false;
    std::u16string MessageCaption = u"Внимание";

    // The check worker and the window's thread share ListPism, ListPismNew and the KolEm and
    // ProvEm of the account being checked; all four are touched only under this lock.
    std::mutex LettersLock;
    std::atomic<bool> ProverkaIdet{false};
};

} // namespace qm::core
