/*
 * Works out the check scheduler's numbers and gathers what the check workers left into a
 * Collection for the window. While a worker still runs, collectResults only counts a watchdog tick
 * and touches nothing shared. Otherwise it frees retired accounts, then under the letters lock
 * sums the unseen counts, sorts the letters by date, turns each new letter into an alert message
 * and empties the new list. It stores the total in MailTotals, so the next call compares against
 * it.
 */
#include "notifier/core/mail_collection.h"

#include "notifier/core/accounts.h"
#include "notifier/core/alert_text.h"
#include "notifier/core/text.h"

#include <algorithm>
#include <climits>
#include <mutex>

namespace qm::core {

std::int32_t watchdogLimit(std::int32_t checkIntervalSeconds) {
    // Integer division, then a floor of 2: a 60 s interval gives 3 ticks, 30 s gives 1 raised to
    // 2, and 600 s gives 30.
    return std::max<std::int32_t>(2, checkIntervalSeconds / 20);
}

std::int32_t firstCheckDelayMs(bool autostart) {
    return autostart ? 30000 : 1000;
}

std::int32_t nextTurn(std::int32_t lastCheckedAccount, std::size_t accountCount) {
    // Widened to 64 bits so that INT32_MAX + 1 cannot overflow. For example, last 2 of 3 accounts
    // gives 3, which is out of range, so the turn goes back to 0; a count of 0 always gives 0.
    const std::int64_t next = static_cast<std::int64_t>(lastCheckedAccount) + 1;
    if (next < 0 || next >= static_cast<std::int64_t>(accountCount))
        return 0;
    return static_cast<std::int32_t>(next);
}

Collection collectResults(SharedState& state, MailTotals& totals, std::int32_t& watchdogTicks,
                          bool reminderPending, bool trayShown, std::u16string_view unseenLine,
                          const std::function<std::u16string(OptionalTime)>& dateTimeText) {
    Collection out;
    // Nothing in the shared state is read while a worker may still be writing it.
    if (state.checkRunning.load()) {
        ++watchdogTicks;
        return out;
    }
    out.collected = true;
    // No worker holds a deleted account any more.
    freeRetiredAccounts(state);

    std::lock_guard lock(state.lettersMutex);
    // Summed in 64 bits and clamped, so large per-account counts cannot overflow the 32-bit total.
    std::int64_t total = 0;
    for (const auto& account : state.accounts)
        total += account->unseenCount;
    out.totalUnseen =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(total, INT32_MIN, INT32_MAX));
    out.rowCount = state.letters.size();

    if (out.totalUnseen <= 0) {
        out.hideAlert = true;
    } else {
        out.flashTaskbar = !trayShown;
        // The sound follows the total rising, not the letters being new.
        out.playMailSound = totals.previousTotalUnseen < out.totalUnseen;
        if (!state.newLetters.empty()) {
            // The sort is stable, so letters with equal times keep their order. The messages
            // follow the order of newLetters, not this sort.
            std::stable_sort(
                state.letters.begin(), state.letters.end(),
                [](const auto& a, const auto& b) { return a->receivedAt < b->receivedAt; });
            for (const auto& letter : state.newLetters)
                out.messages.push_back({letterAlertText(*letter, dateTimeText(letter->receivedAt),
                                                        state.accounts.size()),
                                        letter->webMailUrl, letter->domain});
            state.newLetters.clear();
        }
    }

    // Left unset (the hint stays) while a reminder is pending or nothing is unseen.
    if (!reminderPending && out.totalUnseen > 0)
        out.trayHint =
            std::u16string(unseenLine) + u": " + fromUtf8(std::to_string(out.totalUnseen));
    out.blink = out.totalUnseen > 0 || reminderPending;
    totals.totalUnseen = out.totalUnseen;
    // Both fields end equal; the next collection's sound test compares its total with this one.
    totals.previousTotalUnseen = out.totalUnseen;
    return out;
}

} // namespace qm::core
