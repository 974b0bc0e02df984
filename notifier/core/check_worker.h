#pragma once

#include "check_account.h"
#include "shared_state.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace qm::core {

// The check worker: one check of one account on a thread of its own, so the window stays
// responsive while the server talks. The window keeps one of these for the whole run (its
// `checkWorker_`); it owns the thread, joins it exactly once, and keeps each account's
// FetchMemory from check to check.
//
// Shared with the window's thread while a check runs: state.letters, state.newLetters and
// the account's unseenCount and newestTakenAt, written by the worker only under state.lettersMutex,
// which the window takes whenever it reads or changes them; and state.checkRunning, set by Start
// and cleared by the worker as its very last step. Everything else the worker reads is copied in
// Start, on the caller's thread.
//
// Lifetimes: the SharedState must outlive this object (declare it first; the destructor waits
// for a running check). The account record may go while its check runs, but only through
// ForgetAccount first: the window calls it before it deletes an account from accounts, and the
// worker then writes no more into that record.
class CheckWorker {
public:
    struct Settings {
        std::chrono::milliseconds settle{300}; // pause before the check begins
        std::chrono::milliseconds deadline{60000};
        std::size_t batch = 100;
        Connector connect = tlsConnector();
        std::function<LocalTime()> now = localNow;
    };

    CheckWorker();
    explicit CheckWorker(Settings settings);
    // Waits for a running check (finishRunningCheck).
    ~CheckWorker();
    CheckWorker(const CheckWorker&) = delete;
    CheckWorker& operator=(const CheckWorker&) = delete;

    // Starts a check of `account`, a record of state.accounts: waits for the previous check
    // first, sets checkRunning, copies the account's fields (the password in its protected
    // form, opened by the check with state.protection) and showLetterText, and starts the
    // thread. Call on the window's thread. False, with checkRunning clear, when no thread
    // could be started.
    bool start(SharedState& state, Account& account);

    // Waits until a running check has ended, joins its thread and clears checkRunning. The
    // check is not interrupted: it ends by itself within its deadline. Harmless when no check
    // runs; the window calls it before a new start, on exit and from the watchdog.
    void finishRunningCheck();

    // Ends the running check's waits on its server at once (the program quits); what it took
    // stays taken. Returns at once; the check then finishes as a failed one.
    void cancelRunningCheck();

    // The window is about to delete this account: the running check, if it is this account's,
    // writes no more into the record (its letters still reach the lists).
    void forgetAccount(const Account& account);

    // Called on the check's thread as its very last step, after checkRunning was cleared: the
    // window posts itself a queued call from here. Set it before the first start.
    void setFinishedHandler(std::function<void()> handler);

    // Why the last finished check failed; empty when it ran to its end. Read it on the
    // window's thread once checkRunning is clear, or after finishRunningCheck.
    std::string lastError() const;

private:
    void execute(AccountCopy copy, bool withText, int languageIndex, FetchMemory& memory,
                 std::shared_ptr<const imap::Cancellation> cancel);

    Settings settings_;
    std::function<void()> finished_;
    std::shared_ptr<imap::Cancellation> cancel_; // the running check's
    std::thread thread_;
    SharedState* state_ = nullptr;
    platform::DataProtection* protection_ = nullptr; // opens the password of the running check
    Account* account_ = nullptr; // under state_->lettersMutex while a check runs
    std::string lastError_;      // under state_->lettersMutex while a check runs
    // Per mailbox (user, host, port), for the whole run; only the running check touches its
    // own, and Start touches the map only after the previous check was joined.
    std::map<std::string, FetchMemory> memories_;
};

} // namespace qm::core
