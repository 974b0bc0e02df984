#pragma once

#include "notifier/core/imap/tls_connection.h"
#include "notifier/core/imap/transport.h"
#include "platform/wipe.h"
#include "records.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One check of one mail account: count the unseen letters of its inbox and take those newer
// than anything taken before. The inbox is opened read-only and letters are read with
// BODY.PEEK only, so the check never changes a flag on the server.

namespace qm::platform {
class DataProtection;
}

namespace qm::core {

// What a check reads of its account, copied when the check starts so that an edit of the
// account meanwhile cannot disturb it. Parol as the record keeps it: protected, or in the clear
// where no key could be had (a tool's copy may hold it in the clear too); wiped when it goes.
struct AccountCopy {
    std::u16string Domain;
    std::u16string UrlVhod;
    std::u16string Login;
    std::u16string Parol;
    std::u16string HostIMAP;
    std::int32_t PortIMAP = 993;
    DateTime ProvEm = 0;

    ~AccountCopy() { platform::WipeText(Parol); }
    static AccountCopy Of(const AListEm& account);
};

// Login "@" Domain: the IMAP user name of an account.
std::u16string ImyaPolz(const AccountCopy& account);

// The current local date-time.
DateTime NowLocal();

// Opens the byte stream to a server; the TLS connection unless a test or tool says otherwise.
using Connector = std::function<imap::Result<std::unique_ptr<imap::Transport>, imap::Error>(
    const std::string& host, std::int32_t port)>;
Connector TlsConnector(imap::ConnectOptions options = {});

struct CheckOptions {
    bool Check_OtobrTextEm = false;           // read the start of each listed letter's text
    std::function<DateTime()> now = NowLocal; // a newer ProvEm never passes this
    // The whole check, connection included, ends within this (plus at most one read time-out)
    // however slowly a server answers.
    std::chrono::milliseconds deadline{60000};
    std::size_t batch = 100; // letters asked for in one round; what is taken stays on failure
    // Opens a protected Parol for the log-in; without it only a clear one can be used.
    platform::DataProtection* protection = nullptr;
};

// How long the answer to LOGIN may take, within the check's deadline: servers wait seconds
// before they refuse a wrong password (Courier 5 s), longer than the read time-out. Below the
// shortest limit of the window's watchdog (two ticks of 10 s), which collects a check that
// runs longer.
inline constexpr std::chrono::milliseconds kLoginAnswerWait{15000};

// What a check remembers of a letter it has read, so that a later check of the same inbox
// does not read it again.
struct RememberedLetter {
    DateTime DT = 0;
    std::u16string Name;
    std::u16string Subject;
    bool bodyFetched = false; // Body holds the letter's text
    std::u16string Body;
};

// The letters of one inbox read by the checks of this run, by UID. Kept for the unseen letters
// only, and forgotten when the server renumbers the inbox (a new UIDVALIDITY) or the account
// names another mailbox. One per account, owned by whoever runs its checks; a check needs it
// to itself.
struct FetchMemory {
    std::string mailbox;           // user, host and port it belongs to
    std::uint32_t uidValidity = 0; // 0: nothing remembered
    std::unordered_map<std::uint32_t, RememberedLetter> letters;

    void Clear();
};

// How much a check asked of the server.
struct CheckStats {
    std::size_t headerFetches = 0; // letters whose Date, From and Subject were fetched
    std::size_t bodyFetches = 0;   // letters whose text was fetched
    std::size_t fetchCommands = 0; // UID FETCH commands sent
    std::size_t bytesReceived = 0; // from the server, after TLS
    std::size_t bytesSent = 0;
};

struct CheckResult {
    std::int32_t KolEm = 0; // unseen letters that could be read
    DateTime ProvEm = 0;
    std::vector<AListPism> letters; // in the order they were taken
    std::string error;              // empty when the check ran to its end
    CheckStats stats;
};

// Told of every counted letter, in order, as the check goes: the count and ProvEm so far and
// the letter taken, or nullptr when the letter is counted but not taken.
using CheckSink = std::function<void(std::int32_t KolEm, DateTime ProvEm, const AListPism* letter)>;

// Runs one check: logs in as ImyaPolz with Parol (opened for the log-in and wiped after it),
// opens INBOX read-only, searches the unseen
// letters and reads each in the server's order. Every letter read counts; one dated later than
// ProvEm is taken, and ProvEm moves to its date (to now, when that is later). A letter without
// a usable date counts but is never taken. Letters already in `memory` are not read again.
// A failure ends the check where it happened: what was counted and taken stays.
CheckResult CheckAccount(const AccountCopy& account, const CheckOptions& options,
                         FetchMemory& memory, const Connector& connect = TlsConnector(),
                         const CheckSink& sink = nullptr);

} // namespace qm::core
