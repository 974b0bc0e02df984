#pragma once

#include "notifier/core/attention.h"
#include "notifier/core/check_worker.h"
#include "notifier/core/clock_time.h"
#include "notifier/core/mail_collection.h"
#include "notifier/core/push_service.h"
#include "notifier/core/shared_state.h"
#include "notifier/ui/startup_environment.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class QTimer;

namespace qm::ui {

// When the mail is checked: the timer's cycles (one account in turn, or all at once), the
// first tick that checks every account, the watchdog that collects what a slow check found so
// far, the push connections that ask for a check as soon as an inbox changes, and the
// collection of the results. One check runs at a time, on the check worker's thread; the
// window's thread never waits for it: each step goes on from a timer or a signal.
class CheckScheduler : public QObject {
    Q_OBJECT
public:
    // What the scheduler asks of the window.
    struct Hooks {
        std::function<bool()> mayCheckMail;  // asked before every check
        std::function<bool()> trayShown;     // the icon is in the tray
        std::function<QString()> unseenLine; // the tray hint's text before the count
    };

    CheckScheduler(core::SharedState& state, core::Attention& attention,
                   const StartupEnvironment& environment, Hooks hooks);
    ~CheckScheduler() override;

    // The timed checks from the options: the first tick after a short delay (half a minute
    // with autostart, while the desktop session settles), then every interval.
    void start();
    // Applying the options holds the timer; it goes on at the interval they set.
    void holdTimer();
    void resumeTimer();

    void onCheckTimer();
    void onWatchdogTick();
    void checkAllNow();
    // What a check cycle checks: the next account in turn (every account when the user asked
    // for all at once), or every account.
    enum class CheckScope { NextAccount, AllAccounts };
    // Starts a check cycle. The cycle asks for the network date first and goes on from the
    // window's events; checkCycleEnded says when it is over.
    void runCheckCycle(CheckScope scope);
    // Whether a cycle is under way (cycles started during one run on top of it, to their end).
    bool checkCycleRunning() const { return cyclesRunning_ > 0; }
    // Why the last finished check failed; empty when it ran to its end.
    std::string lastCheckError() const { return checkWorker_->lastError(); }
    // Takes what the checks found into the shared state; collected says what to show.
    void collectResults();

    // No more checks, and the one under way gives up its server at once: the program ends.
    void stop();
    bool stopped() const { return stopped_; }

    // What a restore or the end wait for, without holding up the window: the continuation runs
    // once the wait is over. Waits started while another runs are served first, to their end, as
    // a click during a cycle gets its own cycle before that one goes on.
    // Until the running check (if any) ended and its thread is joined.
    void afterRunningCheck(std::function<void()> then);
    void afterTime(int milliseconds, std::function<void()> then);
    // Asks the time servers on a helper thread; returns the count of answers to wait beyond.
    std::uint64_t refreshNetworkDay();
    void afterNetworkDay(std::uint64_t answersBefore, std::function<void()> then);

    // Push: the accounts whose servers can idle are checked as soon as their inbox changes
    // (Push=false in QuorvaMail.ini: timed checks only). The accounts are handed over anew
    // whenever they change; a check the push asks for runs between the cycle's own.
    void updatePushAccounts();
    // The machine woke from sleep: every push connection is made anew at once.
    void resumedFromSleep();
    // A change the push connection saw, on the window's thread.
    void onInboxChanged(core::PushService::AccountId id);
    // How many checks the push has asked for since start (each ran or was merged with one that
    // was waiting).
    int pushChecksAsked() const { return pushChecksAsked_; }
    // The push connection of an account; unset when it has none (push off, or not yet told).
    std::optional<core::PushStatus> pushStatus(std::size_t accountIndex) const;

    std::int32_t lastCheckedAccount = -1;
    std::int32_t watchdogLimit = 3;
    std::int32_t watchdogTicks = 0;

Q_SIGNALS:
    void checkCycleEnded();
    // A check the push asked for has been collected.
    void pushCheckEnded();
    // A cycle begins checking: the tray shows it.
    void cycleStarting();
    // A check of the account with this login begins.
    void checkStarting(const QString& login);
    void collected(const qm::core::Collection& collection);
    // From the helper thread that asked the time servers; queued to the window's thread.
    void networkDayAnswered(const qm::core::OptionalDay& day);

private:
    struct Wait {
        bool untilCheckEnds = false;                                // over once no check runs
        std::optional<std::uint64_t> untilNetworkDayAfter;          // over once a later answer came
        std::optional<std::chrono::steady_clock::time_point> until; // over at this time
        std::function<void()> then;
    };
    void waitFor(Wait wait);
    bool waitOver(const Wait& wait) const;
    void serveWaits();
    // Until the running check ended, or `milliseconds` at most.
    void afterCheckOrTime(int milliseconds, std::function<void()> then);
    void takeNetworkDay(const qm::core::OptionalDay& day);
    void startCheckCycle(CheckScope scope, bool firstTick);
    void beginCheckCycle(CheckScope scope, bool firstTick);
    void checkAccountOfCycle(std::size_t index);
    void endCheckCycle(bool collect);
    void startCheck(std::size_t index, std::function<void()> then);
    void runNextPushCheck();
    void stopPush();

    core::SharedState& state_;
    core::Attention& attention_;
    const StartupEnvironment& environment_;
    Hooks hooks_;
    bool stopped_ = false;
    bool firstCheckTick_ = true;
    QTimer* checkTimer_ = nullptr;
    QTimer* watchdogTimer_ = nullptr;
    std::vector<Wait> waits_; // the innermost last
    QTimer* waitTimer_ = nullptr;
    bool servingWaits_ = false;
    int cyclesRunning_ = 0;
    std::thread networkDayAsker_;
    bool networkDayAsked_ = false; // an answer is on its way
    std::uint64_t networkDayAnswers_ = 0;
    // After the state it reads and writes: its destructor waits for a running check.
    std::unique_ptr<core::CheckWorker> checkWorker_;
    std::unique_ptr<core::PushService> push_;
    std::vector<core::PushService::AccountId> pushWaiting_; // in the order the changes came
    bool pushCheckRunning_ = false;
    int pushChecksAsked_ = 0;
};

} // namespace qm::ui
