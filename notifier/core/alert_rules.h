#pragma once

#include <cstdint>
#include <vector>

namespace qm::core {

// Kinds of the desktop alert's messages, as `alertMessageKinds` keeps them.
inline constexpr std::uint8_t kAlertLetter = 1;
inline constexpr std::uint8_t kAlertReminder = 2;

struct AlertDeleteOutcome {
    bool reminderPending = false; // a reminder message is still pending
    bool clearTrayHint = false;   // no message is left
    friend bool operator==(const AlertDeleteOutcome&, const AlertDeleteOutcome&) = default;
};

// The bookkeeping of a deleted alert message (`onAlertMessageDeleted`): the entry at
// the index leaves `alertMessageKinds`; whether a reminder is still pending is read from what
// remains. An index outside the list changes nothing in it.
AlertDeleteOutcome alertMessageDeleted(std::vector<std::uint8_t>& alertMessageKinds, int index);

} // namespace qm::core
