#include "notifier/ui/check_scheduler.h"

#include "notifier/core/accounts.h"
#include "notifier/core/alert_rules.h"
#include "notifier/core/sntp.h"
#include "notifier/ui/date_text.h"
#include "platform/utf16_qstring.h"

#include <QTimer>
#include <algorithm>
#include <mutex>

namespace qm::ui {
namespace {

// An account is known to the push by where it lives: it stays put while it exists.
core::PushService::AccountId pushId(const core::Account& account) {
    return static_cast<core::PushService::AccountId>(reinterpret_cast<std::intptr_t>(&account));
}

} // namespace

CheckScheduler::CheckScheduler(core::SharedState& state, core::Attention& attention,
                               const StartupEnvironment& environment, Hooks hooks)
    : state_(state), attention_(attention), environment_(environment), hooks_(std::move(hooks)) {
    checkWorker_ = std::make_unique<core::CheckWorker>(environment_.checkSettings);
    // The end of a check reaches the window's thread as an event of its own.
    checkWorker_->setFinishedHandler([this] {
        QMetaObject::invokeMethod(this, &CheckScheduler::serveWaits, Qt::QueuedConnection);
    });
    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    waitTimer_->setTimerType(Qt::PreciseTimer);
    connect(waitTimer_, &QTimer::timeout, this, &CheckScheduler::serveWaits);
    connect(this, &CheckScheduler::networkDayAnswered, this, &CheckScheduler::takeNetworkDay,
            Qt::QueuedConnection);

    checkTimer_ = new QTimer(this);
    checkTimer_->setObjectName(QStringLiteral("checkTimer"));
    watchdogTimer_ = new QTimer(this);
    watchdogTimer_->setObjectName(QStringLiteral("watchdogTimer"));
    watchdogTimer_->setInterval(10000);
    connect(checkTimer_, &QTimer::timeout, this, &CheckScheduler::onCheckTimer);
    connect(watchdogTimer_, &QTimer::timeout, this, &CheckScheduler::onWatchdogTick);
}

CheckScheduler::~CheckScheduler() {
    stopPush();
    // The helpers' last calls are posted to an object that is still whole; ~QObject drops them.
    checkWorker_.reset();
    if (networkDayAsker_.joinable())
        networkDayAsker_.join();
}

void CheckScheduler::start() {
    // With autostart the desktop session is still settling; give it half a minute.
    checkTimer_->setInterval(core::firstCheckDelayMs(state_.options.autostart));
    firstCheckTick_ = true;
    watchdogLimit = core::watchdogLimit(state_.options.checkIntervalSeconds);
    checkTimer_->start();
}

void CheckScheduler::holdTimer() {
    checkTimer_->stop();
}

void CheckScheduler::resumeTimer() {
    // The first tick, which checks every account, stays the first whenever it comes.
    checkTimer_->setInterval(state_.options.checkIntervalSeconds * 1000);
    checkTimer_->start();
}

void CheckScheduler::stop() {
    stopped_ = true;
    // The program quits: nothing waits on a server, not even a check under way.
    checkWorker_->cancelRunningCheck();
    stopPush();
}

void CheckScheduler::onCheckTimer() {
    if (!firstCheckTick_) {
        runCheckCycle(CheckScope::NextAccount);
        return;
    }
    firstCheckTick_ = false;
    checkTimer_->stop();
    checkTimer_->setInterval(state_.options.checkIntervalSeconds * 1000);
    startCheckCycle(CheckScope::AllAccounts, true);
}

void CheckScheduler::checkAllNow() {
    runCheckCycle(CheckScope::AllAccounts);
}

void CheckScheduler::runCheckCycle(CheckScope scope) {
    startCheckCycle(scope, false);
}

void CheckScheduler::startCheckCycle(CheckScope scope, bool firstTick) {
    if (stopped_)
        return;
    ++cyclesRunning_;
    Wait date;
    date.untilNetworkDayAfter = refreshNetworkDay();
    date.then = [this, scope, firstTick] { beginCheckCycle(scope, firstTick); };
    waitFor(std::move(date));
}

void CheckScheduler::beginCheckCycle(CheckScope scope, bool firstTick) {
    if (stopped_ || state_.accounts.empty() || !core::isCheckingDay(state_.networkDay)) {
        // A first cycle that could not check (no accounts yet, no network date) must not leave
        // the timer stopped: the user would get no checks until they touched the window.
        if (firstTick && !stopped_)
            checkTimer_->start();
        --cyclesRunning_;
        Q_EMIT checkCycleEnded();
        return;
    }

    checkTimer_->stop();
    watchdogTimer_->stop();
    watchdogTicks = 0;
    Q_EMIT cycleStarting();
    watchdogTimer_->start();

    if (scope == CheckScope::AllAccounts || state_.options.checkAllAtOnce) {
        checkAccountOfCycle(0);
        return;
    }
    lastCheckedAccount = core::nextTurn(lastCheckedAccount, state_.accounts.size());
    const auto finalWait = [this] {
        afterCheckOrTime(10000, [this] { afterTime(300, [this] { endCheckCycle(true); }); });
    };
    if (static_cast<std::size_t>(lastCheckedAccount) < state_.accounts.size())
        startCheck(static_cast<std::size_t>(lastCheckedAccount), finalWait);
    else
        finalWait();
}

void CheckScheduler::checkAccountOfCycle(std::size_t index) {
    // Accounts may be deleted while the cycle waits: go by index, every time anew.
    if (index >= state_.accounts.size() || stopped_) {
        afterCheckOrTime(10000, [this] { afterTime(300, [this] { endCheckCycle(true); }); });
        return;
    }
    startCheck(index, [this, index] {
        if (index + 1 < state_.accounts.size())
            afterCheckOrTime(10000, [this, index] {
                afterTime(300, [this, index] { checkAccountOfCycle(index + 1); });
            });
        else
            afterCheckOrTime(10000, [this] { afterTime(300, [this] { endCheckCycle(true); }); });
    });
}

void CheckScheduler::endCheckCycle(bool collect) {
    if (collect && !stopped_) {
        collectResults();
        checkTimer_->start();
        watchdogTimer_->start();
    }
    --cyclesRunning_;
    Q_EMIT checkCycleEnded();
}

void CheckScheduler::startCheck(std::size_t index, std::function<void()> then) {
    afterRunningCheck([this, index, then = std::move(then)] {
        if (index < state_.accounts.size() && hooks_.mayCheckMail()) {
            core::Account& account = *state_.accounts[index];
            Q_EMIT checkStarting(toQString(account.login));
            checkWorker_->start(state_, account);
        }
        then();
    });
}

void CheckScheduler::collectResults() {
    const core::Collection c = core::collectResults(
        state_, attention_.mailTotals, watchdogTicks, attention_.reminderPending,
        hooks_.trayShown(), hooks_.unseenLine().toStdU16String(),
        [](core::OptionalTime dt) { return dateTimeText(dt).toStdU16String(); });
    if (c.collected)
        Q_EMIT collected(c);
}

void CheckScheduler::onWatchdogTick() {
    if (state_.checkRunning.load())
        ++watchdogTicks;
    if (watchdogTicks >= watchdogLimit) {
        watchdogTicks = 0;
        afterRunningCheck([this] { collectResults(); });
    }
}

// ---- Waits ----

void CheckScheduler::afterRunningCheck(std::function<void()> then) {
    // The check is never cut off (each of its network steps has its own time limit); until it
    // ends the window goes on serving its user instead of freezing.
    Wait wait;
    wait.untilCheckEnds = true;
    wait.then = [this, then = std::move(then)] {
        checkWorker_->finishRunningCheck();
        then();
    };
    waitFor(std::move(wait));
}

void CheckScheduler::afterCheckOrTime(int milliseconds, std::function<void()> then) {
    Wait wait;
    wait.untilCheckEnds = true;
    wait.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    wait.then = std::move(then);
    waitFor(std::move(wait));
}

void CheckScheduler::afterTime(int milliseconds, std::function<void()> then) {
    Wait wait;
    wait.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    wait.then = std::move(then);
    waitFor(std::move(wait));
}

void CheckScheduler::afterNetworkDay(std::uint64_t answersBefore, std::function<void()> then) {
    Wait date;
    date.untilNetworkDayAfter = answersBefore;
    date.then = std::move(then);
    waitFor(std::move(date));
}

bool CheckScheduler::waitOver(const Wait& wait) const {
    // The time is measured by a monotonic clock, so no wrap of a tick counter can cut a wait
    // short or make it endless.
    return (wait.untilCheckEnds && !state_.checkRunning.load()) ||
           (wait.untilNetworkDayAfter && networkDayAnswers_ > *wait.untilNetworkDayAfter) ||
           (wait.until && std::chrono::steady_clock::now() >= *wait.until);
}

void CheckScheduler::waitFor(Wait wait) {
    waits_.push_back(std::move(wait));
    serveWaits();
}

void CheckScheduler::serveWaits() {
    // A continuation that starts waits of its own comes back here; the outer call serves them.
    if (servingWaits_)
        return;
    servingWaits_ = true;
    while (!waits_.empty() && waitOver(waits_.back())) {
        const std::function<void()> then = std::move(waits_.back().then);
        waits_.pop_back();
        then();
    }
    servingWaits_ = false;
    // Only the innermost wait's time matters; the others are looked at once it is over. The end
    // of a check and the network date come as events of their own.
    if (!waits_.empty() && waits_.back().until) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            *waits_.back().until - std::chrono::steady_clock::now());
        waitTimer_->start(static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    } else {
        waitTimer_->stop();
    }
}

// ---- The network date ----

std::uint64_t CheckScheduler::refreshNetworkDay() {
    // Asking the time servers may take a second or two offline; a helper thread waits for them
    // and the answer comes back as a queued signal. One question at a time: a cycle started
    // while one is out takes its answer.
    const std::uint64_t before = networkDayAnswers_;
    if (networkDayAsked_)
        return before;
    if (networkDayAsker_.joinable())
        networkDayAsker_.join(); // it has answered already
    networkDayAsked_ = true;
    networkDayAsker_ =
        std::thread([this, query = environment_.timeQuery,
                     primary = environment_.settings.timeServer.toStdU16String(),
                     fallback = environment_.settings.timeServerFallback.toStdU16String()] {
            const core::OptionalDay day = query ? core::refreshNetworkDay(primary, fallback, query)
                                                : core::refreshNetworkDay(primary, fallback);
            Q_EMIT networkDayAnswered(day);
        });
    return before;
}

void CheckScheduler::takeNetworkDay(const qm::core::OptionalDay& day) {
    state_.networkDay = day;
    networkDayAsked_ = false;
    ++networkDayAnswers_;
    serveWaits();
}

// ---- Push ----

void CheckScheduler::updatePushAccounts() {
    if (!environment_.settings.push || stopped_)
        return;
    if (!push_) {
        core::PushOptions options;
        options.connect = environment_.checkSettings.connect;
        options.protection = state_.protection;
        // Called on the push thread: the window's own thread takes it from there.
        push_ = std::make_unique<core::PushService>(
            std::move(options), [this](core::PushService::AccountId id) {
                QMetaObject::invokeMethod(
                    this, [this, id] { onInboxChanged(id); }, Qt::QueuedConnection);
            });
        if (!push_->start()) {
            push_.reset(); // the timed checks go on alone
            return;
        }
    }
    std::vector<std::pair<core::PushService::AccountId, core::AccountCopy>> accounts;
    {
        std::lock_guard lock(state_.lettersMutex); // the copies read shared fields
        for (const auto& account : state_.accounts)
            accounts.emplace_back(pushId(*account), core::AccountCopy::of(*account));
    }
    push_->setAccounts(accounts);
}

void CheckScheduler::resumedFromSleep() {
    if (push_)
        push_->reconnectAll();
}

void CheckScheduler::onInboxChanged(core::PushService::AccountId id) {
    if (stopped_ || !push_)
        return;
    ++pushChecksAsked_;
    // A burst for one account while its check waits is one check.
    if (std::ranges::find(pushWaiting_, id) == pushWaiting_.end())
        pushWaiting_.push_back(id);
    if (!pushCheckRunning_)
        runNextPushCheck();
}

void CheckScheduler::runNextPushCheck() {
    if (pushWaiting_.empty() || stopped_) {
        pushCheckRunning_ = false;
        return;
    }
    const core::PushService::AccountId id = pushWaiting_.front();
    pushWaiting_.erase(pushWaiting_.begin());
    const auto found = std::ranges::find_if(
        state_.accounts, [id](const auto& account) { return pushId(*account) == id; });
    if (found == state_.accounts.end() || !core::isCheckingDay(state_.networkDay)) {
        runNextPushCheck(); // deleted meanwhile, or no checks today
        return;
    }
    pushCheckRunning_ = true;
    // Through the one check worker, after any check under way; the timed cycle's turn order
    // and timers are left as they are.
    startCheck(static_cast<std::size_t>(found - state_.accounts.begin()), [this] {
        afterRunningCheck([this] {
            if (!stopped_)
                collectResults();
            Q_EMIT pushCheckEnded();
            runNextPushCheck();
        });
    });
}

std::optional<core::PushStatus> CheckScheduler::pushStatus(std::size_t accountIndex) const {
    if (!push_ || accountIndex >= state_.accounts.size())
        return std::nullopt;
    return push_->status(pushId(*state_.accounts[accountIndex]));
}

void CheckScheduler::stopPush() {
    pushWaiting_.clear();
    if (push_)
        push_->stop();
    push_.reset();
}

} // namespace qm::ui
