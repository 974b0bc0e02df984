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
// account meanwhile cannot disturb it. password as the record keeps it: protected, or in the clear
// where no key could be had (a tool's copy may hold it in the clear too); wiped when it goes.
struct AccountCopy {
    std::u16string domain;
    std::u16string webMailUrl;
    std::u16string login;
    std::u16string password;
    std::u16string imapHost;
    std::int32_t imapPort = 993;
    OptionalTime newestTakenAt{};

    ~AccountCopy() { platform::wipeText(password); }
    static AccountCopy of(const Account& account);
};

// Login "@" Domain: the IMAP user name of an account.
std::u16string imapUserName(const AccountCopy& account);

// Opens the byte stream to a server; the TLS connection unless a test or tool says otherwise.
// Raising `cancel` (which may be null) ends the connection's waits at once, its set-up included.
using Connector = std::function<imap::Result<std::unique_ptr<imap::Transport>, imap::Error>(
    const std::string& host, std::int32_t port,
    const std::shared_ptr<const imap::Cancellation>& cancel)>;
Connector tlsConnector(imap::ConnectOptions options = {});

struct CheckOptions {
    bool showLetterText = false;               // read the start of each listed letter's text
    std::function<LocalTime()> now = localNow; // a newer newestTakenAt never passes this
    // The whole check, connection included, ends within this (plus at most one read time-out)
    // however slowly a server answers.
    std::chrono::milliseconds deadline{60000};
    std::size_t batch = 100; // letters asked for in one round; what is taken stays on failure
    // Opens a protected password for the log-in; without it only a clear one can be used.
    platform::DataProtection* protection = nullptr;
    // Raised, it ends the check at once (the program quits); what was taken stays taken.
    std::shared_ptr<const imap::Cancellation> cancel;
};

// How long the answer to LOGIN may take, within the check's deadline: servers wait seconds
// before they refuse a wrong password (Courier 5 s), longer than the read time-out. Below the
// shortest limit of the window's watchdog (two ticks of 10 s), which collects a check that
// runs longer.
inline constexpr std::chrono::milliseconds kLoginAnswerWait{15000};

// What a check remembers of a letter it has read, so that a later check of the same inbox
// does not read it again.
struct RememberedLetter {
    OptionalTime receivedAt{};
    std::u16string senderName;
    std::u16string subject;
    bool bodyFetched = false; // Body holds the letter's text
    std::u16string bodyStart;
    // Taken by a check of this run: never taken again, however far ahead of the checks' time its
    // date lies.
    bool taken = false;
};

// The letters of one inbox read by the checks of this run, by UID. Kept for the unseen letters
// only, and forgotten when the server renumbers the inbox (a new UIDVALIDITY) or the account
// names another mailbox. One per account, owned by whoever runs its checks; a check needs it
// to itself.
struct FetchMemory {
    std::string mailbox;           // user, host and port it belongs to
    std::uint32_t uidValidity = 0; // 0: nothing remembered
    std::unordered_map<std::uint32_t, RememberedLetter> letters;

    void clear();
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
    std::int32_t unseenCount = 0; // unseen letters that could be read
    OptionalTime newestTakenAt{};
    std::vector<Letter> letters; // in the order they were taken
    std::string error;           // empty when the check ran to its end
    CheckStats stats;
};

// Told of every counted letter, in order, as the check goes: the count and newestTakenAt so far and
// the letter taken, or nullptr when the letter is counted but not taken.
using CheckSink =
    std::function<void(std::int32_t unseenCount, OptionalTime newestTakenAt, const Letter* letter)>;

// Runs one check: logs in as imapUserName with password (opened for the log-in and wiped after it),
// opens INBOX read-only, searches the unseen
// letters and reads each in the server's order. Every letter read counts; one dated later than
// newestTakenAt is taken, and newestTakenAt moves to its date (to now, when that is later). A
// letter without a usable date counts but is never taken. Letters already in `memory` are not read
// again. A failure ends the check where it happened: what was counted and taken stays.
CheckResult checkAccount(const AccountCopy& account, const CheckOptions& options,
                         FetchMemory& memory, const Connector& connect = tlsConnector(),
                         const CheckSink& sink = nullptr);

} // namespace qm::core
