/*
 * Keeps one IMAP IDLE connection per account and calls onChanged when a server reports news.
 * Callers queue account requests under mutex_ and wake the loop thread through an eventfd. The
 * loop applies the requests and moves each Slot through Waiting, Connecting, Idling, Renewing or
 * NoIdle, then polls the wake fd together with every idling socket. Set-ups and IDLE renewals run
 * on threads of their own (Exchange) that own the connection until they finish; the loop then
 * joins them and takes the connection back. Failures back off exponentially, and changes within a
 * settle window are merged into one trailing call.
 */
#include "push_service.h"

#include "account_password.h"
#include "notifier/core/imap/session.h"
#include "notifier/core/imap/tls_connection.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qm::core {
namespace {

using imap::Error;
using imap::ErrorKind;
using imap::Session;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Reads of one connection per wake-up, so a server that keeps talking cannot keep the others
// waiting; what is left is read on the next turn of the loop.
constexpr std::size_t kReadsPerWake = 8;

// The server's stream with the bytes it sent counted, and while an exchange runs, its deadline:
// a server that trickles a byte at a time gets no more time than a silent one.
class PushTransport final : public imap::Transport {
public:
    // The counter is shared with the service's bytesReceived_, so every connection adds to one
    // total.
    PushTransport(std::unique_ptr<imap::Transport> inner,
                  std::shared_ptr<std::atomic<std::size_t>> received)
        : inner_(std::move(inner)), received_(std::move(received)) {}

    // nullopt: no deadline (the loop's own reads never wait).
    void setDeadline(std::optional<Clock::time_point> deadline, milliseconds limit) {
        // The new deadline is applied at once, so a wait already set on the stream is shortened to
        // it. Passing nullopt restores the plain wait.
        deadline_ = deadline;
        limit_ = limit;
        applyReadWait();
    }

    imap::Result<imap::Done, Error> write(std::string_view bytes) override {
        // Once the deadline has passed, every write and read fails with the deadline error without
        // touching the stream.
        if (auto late = lateError())
            return *late;
        return inner_->write(bytes);
    }
    imap::Result<std::size_t, Error> readSome(std::span<char> into) override {
        if (auto late = lateError())
            return *late;
        // Recomputed before each read, because the time left shrinks as the reads go on.
        applyReadWait();
        auto r = inner_->readSome(into);
        // A Timeout is reworded as the deadline error only when this read's wait was cut to the
        // deadline; an ordinary read timeout keeps the inner error.
        if (r)
            *received_ += *r;
        else if (r.error().kind == ErrorKind::Timeout && cutByDeadline_)
            return deadlineError();
        return r;
    }
    void setReadWait(std::optional<milliseconds> wait) override {
        // The caller's own wait is kept, so the deadline clamp can be worked out against it again
        // later.
        wait_ = wait;
        applyReadWait();
    }
    int pollHandle() const override { return inner_->pollHandle(); }

private:
    // A read waits for the server no later than the deadline.
    void applyReadWait() {
        std::optional<milliseconds> wait = wait_;
        cutByDeadline_ = false;
        if (deadline_) {
            const auto left = std::chrono::ceil<milliseconds>(*deadline_ - Clock::now());
            // With a wait W (or kDefaultIoTimeout when unset) and 3000 ms left of the deadline: if
            // W is larger, the wait becomes 3000 ms and the read counts as cut. With 0 ms or less
            // left, the wait is raised to 1 ms, so the inner stream never gets a zero or negative
            // wait.
            cutByDeadline_ = left <= wait.value_or(imap::kDefaultIoTimeout);
            wait =
                std::max(std::min(wait.value_or(imap::kDefaultIoTimeout), left), milliseconds(1));
        }
        inner_->setReadWait(wait);
    }
    std::optional<Error> lateError() const {
        // Without a deadline, or before it, nothing is late.
        if (!deadline_ || Clock::now() < *deadline_)
            return std::nullopt;
        return deadlineError();
    }
    Error deadlineError() const {
        // The limit is shown in whole seconds by integer division: 30000 ms reads "30 s" and 1500
        // ms reads "1 s".
        return {ErrorKind::Timeout, "the server did not get to IDLE within " +
                                        std::to_string(limit_.count() / 1000) + " s"};
    }

    std::unique_ptr<imap::Transport> inner_;
    std::shared_ptr<std::atomic<std::size_t>> received_;
    std::optional<Clock::time_point> deadline_;
    milliseconds limit_{0};
    std::optional<milliseconds> wait_;
    bool cutByDeadline_ = false; // the read's wait ends at the deadline, not before
};

// A session idling on an inbox, with the stream under it.
struct Connection {
    // Ends the waits of this connection's exchanges at once.
    std::shared_ptr<imap::Cancellation> cancel;
    std::unique_ptr<PushTransport> transport;
    std::unique_ptr<Session> session; // declared after: it goes first
};

bool sameServerAndUser(const AccountCopy& a, const AccountCopy& b) {
    // The password takes part too, so a new password reconnects, while changes to other fields
    // only update the stored copy.
    return a.imapHost == b.imapHost && a.imapPort == b.imapPort && a.login == b.login &&
           a.domain == b.domain && a.password == b.password;
}

int pollWait(std::optional<Clock::time_point> due) {
    // -1 makes poll wait with no limit. A due time already past gives 0, so poll returns at once.
    // Partial milliseconds round up (2.3 ms gives 3), and the wait is capped at 24 h so the int
    // cast cannot overflow.
    if (!due)
        return -1;
    const auto left = std::chrono::ceil<milliseconds>(*due - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
}

} // namespace

// A set-up or a renewal on a thread of its own; the connection is the exchange's until it is
// done, then the loop's again.
struct PushService::Exchange {
    std::thread thread;
    // Set by the exchange's thread once its work is over; the loop joins only then, so the join
    // never blocks.
    std::atomic<bool> done{false};
    // Shared with the connection's waits, which it ends when raised.
    std::shared_ptr<imap::Cancellation> cancel;
    // Owned by the exchange while its thread runs; the loop takes it back in finishSetup or
    // finishRenewal.
    Connection connection;
    std::optional<std::string> failure; // why it failed
    std::optional<std::string> noIdle;  // the server cannot idle: why we think so
    std::size_t changes = 0;            // news the server gave on the way
};

struct PushService::Slot {
    AccountCopy account;
    // Waiting leads to Connecting and then to Idling or NoIdle; Idling leads to Renewing and back.
    // Any failure returns the slot to Waiting with a backoff. The loop never acts on NoIdle, so
    // such a slot stays there until the account is removed or replaced.
    enum class Phase { Waiting, Connecting, Idling, Renewing, NoIdle } phase = Phase::Waiting;
    Clock::time_point nextAttempt{};
    std::shared_ptr<Exchange> exchange; // Connecting and Renewing
    Connection connection;
    Clock::time_point idleSince{};    // the current IDLE command began
    Clock::time_point sessionStart{}; // the connection began to idle
    bool hadSession = false;          // an earlier connection idled: a new one may have missed news
    bool moreToRead = false;          // the last read stopped at its bound
    // Zero means no failure since the last reset, so the next failure starts at firstRetry.
    milliseconds backoff{0};
    std::size_t failures = 0;
    // The end of the quiet window that follows a reported change.
    std::optional<Clock::time_point> settleUntil;
    bool trailing = false; // a change came within the settle
};

namespace {

// Runs on an exchange thread and answers through its out-parameters, with exactly one outcome:
// failure is set, noIdle is set (the session is logged out), or out receives a connection already
// in IDLE.
void connectForPush(const AccountCopy& account, const Connector& connect,
                    platform::DataProtection* protection,
                    const std::shared_ptr<std::atomic<std::size_t>>& received,
                    const std::shared_ptr<imap::Cancellation>& cancel, Clock::time_point deadline,
                    milliseconds limit, std::optional<std::string>& failure,
                    std::optional<std::string>& noIdle, std::size_t& changes, Connection& out) {
    std::optional<std::string> password = openPasswordUtf8(account.password, protection);
    if (!password) {
        failure = "the password is protected and could not be opened: the keyring that holds "
                  "the key is locked or not running, or the password was protected for another "
                  "user of this computer";
        return;
    }
    const platform::WipeOnExit wipe(*password);
    // Checked before any connection is made, so a port of 0 or 70000 is refused at once.
    if (account.imapPort < 1 || account.imapPort > 65535) {
        failure = "bad port: " + std::to_string(account.imapPort);
        return;
    }
    auto opened = connect(toUtf8(account.imapHost), account.imapPort, cancel);
    if (!opened) {
        failure = imap::describe(opened.error());
        return;
    }
    Connection c;
    c.cancel = cancel;
    c.transport = std::make_unique<PushTransport>(std::move(*opened), received);
    // The deadline covers the whole set-up, from the greeting to the start of IDLE.
    c.transport->setDeadline(deadline, limit);
    // A connection whose handle the loop cannot poll is refused, since it could never be read.
    if (c.transport->pollHandle() < 0) {
        failure = "the connection has no socket to wait on";
        return;
    }
    // A push connection is quiet for minutes: without probes a network change or a resume from
    // sleep would leave it dead until its next renewal. Scripted transports are no TCP sockets.
    (void)imap::enableKeepAlive(c.transport->pollHandle());
    c.session = std::make_unique<Session>(*c.transport);
    // An immediately invoked lambda: the first step that fails ends the sequence and gives its
    // error.
    const auto step = [&]() -> std::optional<Error> {
        if (auto greeting = c.session->readGreeting(); !greeting)
            return greeting.error();
        auto login = c.session->login(toUtf8(imapUserName(account)), *password, kLoginAnswerWait);
        platform::wipeText(*password);
        if (!login)
            return login.error();
        auto capabilities = c.session->capabilities();
        if (!capabilities)
            return capabilities.error();
        // A missing IDLE is no failure. The lambda returns no error, so the slot is parked in
        // NoIdle instead of retrying.
        if (!imap::hasIdle(*capabilities)) {
            noIdle = "the server does not announce IDLE";
            return std::nullopt;
        }
        if (auto examined = c.session->examineInbox(); !examined)
            return examined.error();
        auto idle = c.session->startIdle();
        if (!idle)
            return idle.error();
        // News the server sent while IDLE started; finishSetup reports a change when it is not
        // zero.
        changes = idle->changes;
        return std::nullopt;
    }();
    if (step) {
        failure = imap::describe(*step);
        return;
    }
    if (noIdle) {
        c.session->logout();
        return;
    }
    // Once the connection is idling the deadline is removed, so the loop's own reads are not cut
    // short.
    c.transport->setDeadline(std::nullopt, limit);
    // Only a complete set-up reaches the out connection.
    out = std::move(c);
}

} // namespace

PushService::PushService(PushOptions options, ChangedCallback onChanged, StatusCallback onStatus)
    : options_(std::move(options)), onChanged_(std::move(onChanged)),
      onStatus_(std::move(onStatus)),
      bytesReceived_(std::make_shared<std::atomic<std::size_t>>(0)) {}

PushService::~PushService() {
    stop();
}

bool PushService::start() {
    // Starting again while the thread runs changes nothing and returns true.
    if (thread_.joinable())
        return true;
    // Non-blocking, so neither wake's write nor the loop's drain can block.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;
    stopping_ = false;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // If the thread cannot be made, the eventfd is closed again, so a later start begins
        // clean.
        close(wakeFd_);
        wakeFd_ = -1;
        return false;
    }
    return true;
}

void PushService::stop() {
    if (!thread_.joinable())
        return;
    // Set before the wake, so the loop sees it as soon as poll returns.
    stopping_ = true;
    wake();
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
    std::lock_guard lock(mutex_);
    // Cleared only after the join, so no report from the loop can refill it.
    statuses_.clear();
}

void PushService::wake() const {
    if (wakeFd_ < 0)
        return;
    const std::uint64_t one = 1;
    // Retried only on EINTR. An EAGAIN happens only with the counter full, and then the fd is
    // already readable.
    while (write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void PushService::setAccounts(const std::vector<std::pair<AccountId, AccountCopy>>& accounts) {
    {
        std::lock_guard lock(mutex_);
        // Everything not named goes; the loop knows which accounts it has.
        requests_.push_back({std::numeric_limits<AccountId>::min(), std::nullopt});
        for (const auto& [id, account] : accounts)
            requests_.push_back({id, account});
    }
    wake();
}

void PushService::addAccount(AccountId id, const AccountCopy& account) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({id, account});
    }
    wake();
}

void PushService::removeAccount(AccountId id) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({id, std::nullopt});
        // Erased right away, so status() returns nothing for this account even before the loop
        // handles the request.
        statuses_.erase(id);
    }
    wake();
}

std::optional<PushStatus> PushService::status(AccountId id) const {
    std::lock_guard lock(mutex_);
    if (auto it = statuses_.find(id); it != statuses_.end())
        return it->second;
    return std::nullopt;
}

void PushService::report(AccountId id, const PushStatus& status) {
    {
        std::lock_guard lock(mutex_);
        statuses_[id] = status;
    }
    // The callback runs after the lock is released, so it can call status() safely.
    if (onStatus_)
        onStatus_(id, status);
}

void PushService::dropSlot(Slot& slot) {
    // A running exchange still owns its connection, so it is cancelled and parked in orphans_
    // until its thread can be joined.
    if (slot.exchange) {
        slot.exchange->cancel->raise();
        orphans_.push_back(std::move(slot.exchange));
    }
    slot.connection = {};
}

void PushService::applyRequests() {
    std::vector<Request> requests;
    {
        std::lock_guard lock(mutex_);
        // The queue is swapped out in one step, so callers can keep adding requests while these
        // are applied.
        requests.swap(requests_);
    }
    // A whole list replaces everything before it: the ids it names survive.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].account || requests[i].id != std::numeric_limits<AccountId>::min())
            continue;
        std::vector<AccountId> named;
        for (std::size_t j = i + 1; j < requests.size() && requests[j].account; ++j)
            named.push_back(requests[j].id);
        for (auto it = slots_.begin(); it != slots_.end();) {
            if (std::ranges::find(named, it->first) == named.end()) {
                dropSlot(*it->second);
                std::lock_guard lock(mutex_);
                statuses_.erase(it->first);
                it = slots_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& request : requests) {
        if (!request.account) {
            // The marker was already handled in the first pass.
            if (request.id == std::numeric_limits<AccountId>::min())
                continue;
            // Removing an id that has no slot does nothing.
            if (auto it = slots_.find(request.id); it != slots_.end()) {
                dropSlot(*it->second);
                slots_.erase(it);
            }
            continue;
        }
        auto& slot = slots_[request.id];
        // Same server and user: only the copy changes, and the connection is kept.
        if (slot && sameServerAndUser(slot->account, *request.account)) {
            slot->account = *request.account;
            continue;
        }
        if (slot)
            dropSlot(*slot);
        slot = std::make_unique<Slot>();
        slot->account = *request.account;
        // A new or replaced slot tries to connect on the loop's next pass.
        slot->nextAttempt = Clock::now();
    }
}

bool PushService::startExchange(AccountId id, Slot& slot, std::function<void(Exchange&)> work) {
    auto exchange = std::make_shared<Exchange>();
    exchange->connection = std::move(slot.connection);
    // A renewal's waits are the connection's, which watch the cancellation of its set-up.
    exchange->cancel = exchange->connection.cancel ? exchange->connection.cancel
                                                   : std::make_shared<imap::Cancellation>();
    try {
        exchange->thread = std::thread([this, exchange, work = std::move(work)] {
            work(*exchange);
            exchange->done = true;
            // Wakes the loop so it sees done without waiting for its poll timeout.
            wake();
        });
    } catch (const std::system_error& e) {
        // The connection moved into the exchange goes with it, and fail schedules a retry.
        fail(id, slot, std::string("no thread to wait for the server on: ") + e.what());
        return false;
    }
    slot.exchange = std::move(exchange);
    return true;
}

void PushService::beginSetup(AccountId id, Slot& slot) {
    const milliseconds limit = options_.timing.exchangeDeadline;
    const bool started = startExchange(
        id, slot,
        [account = slot.account, connect = options_.connect, protection = options_.protection,
         received = bytesReceived_, limit](Exchange& e) {
            // The deadline counts from the moment the thread begins its work.
            connectForPush(account, connect, protection, received, e.cancel, Clock::now() + limit,
                           limit, e.failure, e.noIdle, e.changes, e.connection);
        });
    if (!started)
        return;
    slot.phase = Slot::Phase::Connecting;
    report(id, {PushState::Connecting, {}, milliseconds(0), slot.failures});
}

void PushService::finishSetup(AccountId id, Slot& slot) {
    auto setup = std::move(slot.exchange);
    setup->thread.join();
    // A failure retries after the backoff; a missing IDLE parks the slot and reports NoIdle with
    // no retry.
    if (setup->failure) {
        fail(id, slot, *setup->failure);
        return;
    }
    if (setup->noIdle) {
        slot.phase = Slot::Phase::NoIdle;
        report(id, {PushState::NoIdle, *setup->noIdle, milliseconds(0), 0});
        return;
    }
    slot.connection = std::move(setup->connection);
    slot.phase = Slot::Phase::Idling;
    slot.idleSince = slot.sessionStart = Clock::now();
    slot.failures = 0;
    report(id, {PushState::Idling, {}, milliseconds(0), 0});
    // After an earlier session, news may have come between the two connections, so a change is
    // reported even if the server said nothing.
    if (slot.hadSession || setup->changes > 0)
        changed(id, slot);
    slot.hadSession = true;
}

void PushService::fail(AccountId id, Slot& slot, const std::string& reason) {
    const PushTiming& t = options_.timing;
    // A session counts as good if it was idling or renewing for at least goodSession; the backoff
    // then starts again at firstRetry. The test must come before the phase changes below.
    // Otherwise the waits run F, 2F, 4F and so on, up to longestRetry.
    const bool good = (slot.phase == Slot::Phase::Idling || slot.phase == Slot::Phase::Renewing) &&
                      Clock::now() - slot.sessionStart >= t.goodSession;
    slot.connection = {};
    slot.moreToRead = false;
    if (good || slot.backoff.count() == 0)
        slot.backoff = t.firstRetry;
    else
        slot.backoff = std::min(slot.backoff * 2, t.longestRetry);
    ++slot.failures;
    slot.phase = Slot::Phase::Waiting;
    slot.nextAttempt = Clock::now() + slot.backoff;
    report(id, {PushState::Retrying, reason, slot.backoff, slot.failures});
}

void PushService::changed(AccountId id, Slot& slot) {
    const auto now = Clock::now();
    // Inside the window only a trailing change is noted. With a settle of 2 s and changes at 0,
    // 0.5 and 1.5 s, the callback runs at 0 s, and the loop calls once more at 2 s, which opens a
    // new window.
    if (slot.settleUntil && now < *slot.settleUntil) {
        slot.trailing = true;
        return;
    }
    slot.settleUntil = now + options_.timing.settle;
    slot.trailing = false;
    if (onChanged_)
        onChanged_(id);
}

void PushService::readServer(AccountId id, Slot& slot) {
    // Reads are capped at kReadsPerWake. A read that stops at its bound sets moreToRead, so the
    // loop's next poll does not wait.
    auto news = slot.connection.session->readIdle(kReadsPerWake);
    if (!news) {
        fail(id, slot, imap::describe(news.error()));
        return;
    }
    slot.moreToRead = news->more;
    if (news->changes > 0)
        changed(id, slot);
}

void PushService::beginRenewal(AccountId id, Slot& slot) {
    const milliseconds limit = options_.timing.exchangeDeadline;
    slot.moreToRead = false;
    // A renewal ends IDLE and starts it again under a fresh deadline. The news from both answers
    // is counted.
    const bool started = startExchange(id, slot, [limit](Exchange& e) {
        Connection& c = e.connection;
        // The connection's transport gets this exchange's deadline, so a stalled DONE or IDLE
        // cannot keep the thread forever.
        c.transport->setDeadline(Clock::now() + limit, limit);
        auto ended = c.session->endIdle();
        if (!ended) {
            e.failure = imap::describe(ended.error());
            return;
        }
        auto again = c.session->startIdle();
        if (!again) {
            e.failure = imap::describe(again.error());
            return;
        }
        c.transport->setDeadline(std::nullopt, limit);
        e.changes = ended->changes + again->changes;
    });
    // When no thread could be made, fail has already moved the slot to Waiting.
    if (started)
        slot.phase = Slot::Phase::Renewing;
}

void PushService::finishRenewal(AccountId id, Slot& slot) {
    auto renewal = std::move(slot.exchange);
    renewal->thread.join();
    if (renewal->failure) {
        fail(id, slot, *renewal->failure);
        return;
    }
    slot.connection = std::move(renewal->connection);
    slot.phase = Slot::Phase::Idling;
    slot.idleSince = Clock::now();
    if (renewal->changes > 0)
        changed(id, slot);
}

void PushService::reconnectAll() {
    // Only a flag and a wake; the loop thread does the work, because slots_ belongs to that
    // thread.
    reconnectAsked_ = true;
    wake();
}

void PushService::reconnectSlots() {
    const auto now = Clock::now();
    for (auto& [id, slotPtr] : slots_) {
        Slot& slot = *slotPtr;
        // Connecting slots are left to finish their set-up, and NoIdle slots are not touched.
        if (slot.phase == Slot::Phase::Idling || slot.phase == Slot::Phase::Renewing) {
            dropSlot(slot);
            slot.moreToRead = false;
            slot.phase = Slot::Phase::Waiting;
        }
        // Waiting slots, including those just dropped, try again now. The backoff is reset, so
        // their next failure starts at firstRetry.
        if (slot.phase == Slot::Phase::Waiting) {
            slot.nextAttempt = now;
            slot.backoff = {};
        }
        // Whatever came while the machine slept was announced to no connection.
        slot.hadSession = true;
    }
}

void PushService::run() {
    std::vector<pollfd> fds;
    std::vector<std::pair<AccountId, Slot*>> polled;
    while (!stopping_) {
        applyRequests();
        if (reconnectAsked_.exchange(false))
            reconnectSlots();
        // Only orphans whose thread has finished are joined here; the rest wait for a later pass
        // or for the end of the loop.
        std::erase_if(orphans_, [](const std::shared_ptr<Exchange>& s) {
            if (!s->done)
                return false;
            s->thread.join();
            return true;
        });

        std::optional<Clock::time_point> due;
        const auto sooner = [&](Clock::time_point t) { due = due ? std::min(*due, t) : t; };
        // fds[0] is always the wake fd, and fds[i + 1] belongs to polled[i].
        fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
        polled.clear();
        for (auto& [id, slotPtr] : slots_) {
            Slot& slot = *slotPtr;
            const auto now = Clock::now();
            // The checks are ordered so that a slot can go through several steps in one pass; for
            // example, a finished renewal returns to Idling at once.
            if (slot.phase == Slot::Phase::Waiting && now >= slot.nextAttempt)
                beginSetup(id, slot);
            if (slot.phase == Slot::Phase::Connecting && slot.exchange && slot.exchange->done)
                finishSetup(id, slot);
            if (slot.phase == Slot::Phase::Renewing && slot.exchange && slot.exchange->done)
                finishRenewal(id, slot);
            if (slot.phase == Slot::Phase::Idling && now >= slot.idleSince + options_.timing.reIdle)
                beginRenewal(id, slot);
            if (slot.trailing && slot.settleUntil && Clock::now() >= *slot.settleUntil) {
                slot.settleUntil.reset();
                changed(id, slot);
            }

            // due becomes the earliest next attempt, renewal time or settle end. Connecting and
            // Renewing slots add nothing, because their threads wake the loop when they are done.
            if (slot.phase == Slot::Phase::Waiting)
                sooner(slot.nextAttempt);
            if (slot.phase == Slot::Phase::Idling) {
                sooner(slot.idleSince + options_.timing.reIdle);
                fds.push_back({slot.connection.transport->pollHandle(), POLLIN, 0});
                polled.emplace_back(id, &slot);
                if (slot.moreToRead)
                    sooner(Clock::now());
            }
            if (slot.trailing && slot.settleUntil)
                sooner(*slot.settleUntil);
        }

        const int rc = poll(fds.data(), fds.size(), pollWait(due));
        if (rc < 0 && errno != EINTR)
            break; // cannot wait: no busy loop, polling takes over
        // An interrupted wait with nothing due goes straight to the next pass.
        if (rc <= 0 && !due)
            continue;
        if ((fds[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // Reading the eventfd resets its counter, so many wakes are handled as one.
            while (read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
            }
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            auto& [id, slot] = polled[i];
            // Checked between connections, so stop() is not held up by reads of the remaining
            // ones.
            if (stopping_)
                break;
            // A hang-up or error counts as ready, so the read returns the failure and fail
            // schedules a retry.
            const bool ready = (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
            // A slot whose last read stopped at its bound is read again even when its socket shows
            // nothing new.
            if (slot->phase == Slot::Phase::Idling && (ready || slot->moreToRead))
                readServer(id, *slot);
        }
    }
    // Dropping every slot cancels its exchange, and every orphan is then joined, so no exchange
    // thread outlives the loop. Requests that came in meanwhile are discarded.
    for (auto& [id, slot] : slots_)
        dropSlot(*slot);
    slots_.clear();
    for (auto& setup : orphans_)
        setup->thread.join();
    orphans_.clear();
    std::lock_guard lock(mutex_);
    requests_.clear();
}

} // namespace qm::core
