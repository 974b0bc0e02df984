#pragma once

#include "notifier/core/shared_state.h"
#include "notifier/core/tray_image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core {

// The check scheduler's numbers.
//
// Watchdog ticks (10 s each) a worker may run before it is stopped: the check
// interval / 20, at least 2.
std::int32_t watchdogLimit(std::int32_t checkIntervalSeconds);
// The first tick of the check timer: half a minute after an autostart, when the desktop is
// still settling, else one second.
std::int32_t firstCheckDelayMs(bool autostart);
// `lastCheckedAccount_` of the next one-account cycle: the account after the last one checked, back
// to the first after the last one (or from any value outside the list).
std::int32_t nextTurn(std::int32_t lastCheckedAccount, std::size_t accountCount);

// Totals of unseen letters over all accounts.
struct MailTotals {
    std::int32_t totalUnseen = 0;         // at the last collection
    std::int32_t previousTotalUnseen = 0; // at the collection before
};

// One alert message for a newly announced letter, with what a click on it opens.
struct LetterMessage {
    std::u16string text; // alert markup
    std::u16string webMailUrl;
    std::u16string domain;
};

// What one collection (`collectResults`) asks of the window.
struct Collection {
    bool collected = false; // false: a worker still ran; only the watchdog count moved
    std::int32_t totalUnseen = 0;
    std::size_t rowCount = 0;  // rows of the letters list
    bool hideAlert = false;    // nothing unseen
    bool flashTaskbar = false; // unseen letters while the window is on screen
    bool playMailSound = false;
    std::vector<LetterMessage> messages;    // to add to the alert, in order
    std::optional<std::u16string> trayHint; // unset: the hint stays
    bool blink = false;                     // run the blink timer (else stop it)
};

// Collects what the check workers left: the total of unseen letters, the new
// letters for the alert (letters sorted by date, newLetters emptied) and the tray's state.
// Call on the window's thread; takes the letters lock itself. When a worker still runs only
// watchdogTicks_ counts up. `unseenLine` is language line 42 ("Непрочитанных сообщений");
// `dateTimeText` gives the date text a message starts with.
Collection collectResults(SharedState& state, MailTotals& totals, std::int32_t& watchdogTicks,
                          bool reminderPending, bool trayShown, std::u16string_view unseenLine,
                          const std::function<std::u16string(OptionalTime)>& dateTimeText);

} // namespace qm::core
