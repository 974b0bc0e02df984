/*
 * Updates the alert's list of message kinds when a message is deleted, and reports what is left in
 * it.
 */
#include "notifier/core/alert_rules.h"

#include <algorithm>

namespace qm::core {

AlertDeleteOutcome alertMessageDeleted(std::vector<std::uint8_t>& alertMessageKinds, int index) {
    AlertDeleteOutcome outcome; // the pending flag is cleared whatever the index
    // An index outside the list returns both flags false and leaves the list untouched.
    if (index < 0 || static_cast<std::size_t>(index) >= alertMessageKinds.size())
        return outcome;
    alertMessageKinds.erase(alertMessageKinds.begin() + index);
    outcome.reminderPending = std::ranges::any_of(
        alertMessageKinds, [](std::uint8_t kind) { return kind == kAlertReminder; });
    // The tray hint is cleared only when this deletion emptied the list.
    outcome.clearTrayHint = alertMessageKinds.empty();
    return outcome;
}

} // namespace qm::core
