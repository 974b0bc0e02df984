#include "notifier/core/alert_rules.h"

#include <algorithm>

namespace qm::core {

AlertDeleteOutcome AlertMessageDeleted(std::vector<std::uint8_t>& ListAlert, int index) {
    AlertDeleteOutcome outcome; // the pending flag is cleared whatever the index
    if (index < 0 || static_cast<std::size_t>(index) >= ListAlert.size())
        return outcome;
    ListAlert.erase(ListAlert.begin() + index);
    outcome.AlertSobAktiv =
        std::ranges::any_of(ListAlert, [](std::uint8_t kind) { return kind == kAlertReminder; });
    outcome.clearTrayHint = ListAlert.empty();
    return outcome;
}

} // namespace qm::core
