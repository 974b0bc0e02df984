#pragma once

#include "notifier/core/clock_time.h"

#include <array>
#include <cstdint>
#include <string>

namespace qm::core {

// One mail account. newestTakenAt and unseenCount are run-time values the check worker writes under
// the letters lock; the state file does not keep them.
struct Account {
    std::u16string domain;
    std::u16string webMailUrl; // web-mail address
    std::u16string login;
    std::u16string
        password; // protected (account_password.h); in the clear only when no key can be had
    std::u16string imapHost;
    std::int32_t imapPort = 993;
    OptionalTime newestTakenAt{}; // newest letter taken this run
    std::int32_t unseenCount = 0; // unseen letters at the last check
};

// One letter found by a check.
struct Letter {
    OptionalTime receivedAt{}; // none without a usable Date header
    std::u16string domain;
    std::u16string webMailUrl;
    std::u16string login;
    std::u16string senderName; // sender's display name
    std::u16string subject;
    std::u16string bodyStart; // cleaned start of the text
};

// One entry of the IMAP server directory.
struct ImapDirectoryEntry {
    std::u16string domain; // mail domain
    std::u16string host;   // IMAP host
    std::int32_t port = 993;
};

// One reminder event: on its date when it has one, else weekly on its weekdays.
struct ReminderEvent {
    std::u16string name;
    TimeOfDay timeOfDay{};
    OptionalDay date{};
    std::array<bool, 8> weekdays{}; // [1] Monday .. [7] Sunday; [0] unused
    TimeSpan remaining{};           // until the next occurrence, run-time
    bool announced = false;         // announced, run-time
};

// One fired reminder.
struct FiredReminder {
    LocalTime firedAt{};
    std::u16string name;
};

} // namespace qm::core
