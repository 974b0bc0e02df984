#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qm::core {

// Days since 30 December 1899 00:00 local time; the fraction is the time of day.
using DateTime = double;

// One mail account. ProvEm and KolEm are run-time values the check worker writes under the
// letters lock; the state file does not keep them.
struct AListEm {
    std::u16string Domain;
    std::u16string UrlVhod; // web-mail address
    std::u16string Login;
    std::u16string
        Parol; // protected (account_password.h); in the clear only when no key can be had
    std::u16string HostIMAP;
    std::int32_t PortIMAP = 993;
    DateTime ProvEm = 0;    // newest letter taken this run
    std::int32_t KolEm = 0; // unseen letters at the last check
};

// One letter found by a check.
struct AListPism {
    DateTime DT = 0;
    std::u16string Domain;
    std::u16string UrlVhod;
    std::u16string Login;
    std::u16string Name; // sender's display name
    std::u16string Subject;
    std::u16string Body; // cleaned start of the text
};

// One entry of the IMAP server directory.
struct AListImap {
    std::u16string Url;     // mail domain
    std::u16string UrlImap; // IMAP host
    std::int32_t PortImap = 993;
};

// One reminder event. Date is 0 for a weekly event; 10000 or more marks a dated one.
struct AListSob {
    std::u16string Name;
    DateTime Time = 0; // time of day as a fraction
    std::int32_t Date = 0;
    std::array<bool, 8> DnNedel{}; // [1] Monday .. [7] Sunday; [0] unused
    double Ostal = 0;              // remaining days, run-time
    bool BilSoob = false;          // announced, run-time
};

// One fired reminder.
struct AListSobty {
    DateTime DT = 0;
    std::u16string Name;
};

} // namespace qm::core
