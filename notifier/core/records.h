#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qm::core {

// Days since 30 December 1899 00:00 local time; the fraction is the time of day.
using DateTime = double;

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
    DateTime newestTakenAt = 0;   // newest letter taken this run
    std::int32_t unseenCount = 0; // unseen letters at the last check
};

// One letter found by a check.
struct Letter {
    DateTime receivedAt = 0;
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

// One reminder event. Date is 0 for a weekly event; 10000 or more marks a dated one.
struct ReminderEvent {
    std::u16string name;
    DateTime timeOfDay = 0; // time of day as a fraction
    std::int32_t day = 0;
    std::array<bool, 8> weekdays{}; // [1] Monday .. [7] Sunday; [0] unused
    double remaining = 0;           // remaining days, run-time
    bool announced = false;         // announced, run-time
};

// One fired reminder.
struct FiredReminder {
    DateTime firedAt = 0;
    std::u16string name;
};

} // namespace qm::core
