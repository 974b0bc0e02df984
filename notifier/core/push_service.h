#pragma once

#include "check_account.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Push for the accounts whose servers can idle: one read-only connection per account that sits
// in IDLE on the inbox and says when the inbox changed, so the caller checks that account at
// once instead of at its next turn. The connection only examines the inbox and idles; it never
// reads a letter nor stores a flag.

namespace qm::core {

struct PushTiming {
    // IDLE is ended and begun again this often: servers may drop a client idle for 30 minutes.
    std::chrono::milliseconds reIdle{std::chrono::minutes(25)};
    // The wait after a failed connection; it doubles with every failure in a row up to
    // longestRetry and starts over after a session that idled for goodSession.
    std::chrono::milliseconds firstRetry{std::chrono::seconds(1)};
    std::chrono::milliseconds longestRetry{std::chrono::minutes(5)};
    std::chrono::milliseconds goodSession{std::chrono::minutes(1)};
    // Changes within this after a call of onChanged make one more call at its end, not one each:
    // two calls for one account are never closer, however noisy its inbox. Each call costs the
    // caller a check with a full log-in, and providers rate-limit log-ins.
    std::chrono::milliseconds settle{std::chrono::seconds(5)};
    // A connection's set-up, and each renewal, ends within this however slowly the server
    // answers; the check's own bound.
    std::chrono::milliseconds exchangeDeadline{std::chrono::seconds(60)};
};

struct PushOptions {
    Connector connect = tlsConnector();
    PushTiming timing;
    // Opens a protected password for the log-in; without it only a clear one can be used.
    platform::DataProtection* protection = nullptr;
};

enum class PushState {
    Connecting, // logging in; also after a retry's wait
    Idling,     // connected and waiting for the server's news
    NoIdle,     // the server cannot idle: the account is only polled
    Retrying,   // the connection failed or ended; the next attempt comes after retryIn
};

struct PushStatus {
    PushState state = PushState::Connecting;
    std::string reason;                   // NoIdle and Retrying: why, for people
    std::chrono::milliseconds retryIn{0}; // Retrying: the wait before the next attempt
    std::size_t failures = 0;             // failed attempts in a row
};

// One thread waits on all push connections with poll(2) and sleeps until a server sends
// something or a timer of its own is due (a re-IDLE, a retry, the end of a settle), so idle push
// costs no CPU. What must wait for a server's answer (a set-up: name lookup, TLS handshake,
// log-in, EXAMINE, IDLE; a renewal: DONE, IDLE) runs on a short-lived thread of its own, within
// a deadline, and the connection joins the loop again once the server idles: no server can keep
// the loop from the others. Stopping or dropping an account cancels those waits at once.
//
// onChanged and onStatus are called on the push thread: a caller with its own thread (the
// window's) hops to it before touching its state, and returns quickly. A call of onChanged after
// a reconnection says changes may have been missed while the connection was down.
class PushService {
public:
    using AccountId = std::int64_t;
    using ChangedCallback = std::function<void(AccountId)>;
    using StatusCallback = std::function<void(AccountId, const PushStatus&)>;

    PushService(PushOptions options, ChangedCallback onChanged, StatusCallback onStatus = nullptr);
    // Stops.
    ~PushService();
    PushService(const PushService&) = delete;
    PushService& operator=(const PushService&) = delete;

    // Starts the push thread; accounts given before are connected then. False when the thread
    // or its wake-up descriptor cannot be had (the caller keeps polling only).
    bool start();
    // Closes every connection at once, cancels the set-ups and renewals under way and joins the
    // threads, whatever the servers do. The accounts are forgotten: a later start needs them
    // given again. Harmless when not running.
    void stop();

    // The accounts to push for: the others are dropped, new ones connected, changed ones
    // connected again.
    void setAccounts(const std::vector<std::pair<AccountId, AccountCopy>>& accounts);
    void addAccount(AccountId id, const AccountCopy& account);
    void removeAccount(AccountId id);

    // Every connection anew, now: after a sleep or a network change a connection may be dead
    // without knowing it. Waits of the back-off are cut short too; each account is checked once
    // its new connection idles, for what came meanwhile.
    void reconnectAll();

    // The account's last status; nullopt for an account not pushed for.
    std::optional<PushStatus> status(AccountId id) const;
    // Bytes read from all servers (after TLS) since the service was made.
    std::size_t bytesReceived() const { return bytesReceived_->load(); }

private:
    struct Slot;
    struct Exchange;
    struct Request {
        AccountId id = 0;
        std::optional<AccountCopy> account; // nullopt: remove
    };

    void run();
    void wake() const;
    void applyRequests();
    bool startExchange(AccountId id, Slot& slot, std::function<void(Exchange&)> work);
    void beginSetup(AccountId id, Slot& slot);
    void finishSetup(AccountId id, Slot& slot);
    void readServer(AccountId id, Slot& slot);
    void beginRenewal(AccountId id, Slot& slot);
    void finishRenewal(AccountId id, Slot& slot);
    void fail(AccountId id, Slot& slot, const std::string& reason);
    void changed(AccountId id, Slot& slot);
    void report(AccountId id, const PushStatus& status);
    void dropSlot(Slot& slot);
    void reconnectSlots();

    PushOptions options_;
    ChangedCallback onChanged_;
    StatusCallback onStatus_;
    std::shared_ptr<std::atomic<std::size_t>> bytesReceived_;

    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> reconnectAsked_{false};

    mutable std::mutex mutex_; // guards the two below
    std::vector<Request> requests_;
    std::map<AccountId, PushStatus> statuses_;

    // The push thread's own.
    std::map<AccountId, std::unique_ptr<Slot>> slots_;
    // Exchanges of dropped connections, cancelled, to be joined.
    std::vector<std::shared_ptr<Exchange>> orphans_;
};

} // namespace qm::core
