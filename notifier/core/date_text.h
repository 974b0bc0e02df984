#pragma once

#include "notifier/core/records.h"

#include <string>

namespace qm::core {

// `TextDataVrem`: a date-time as the short date the notifier's users read ("15.12.2026"), three
// spaces and the time ("09:05:07"). Seconds are rounded to the nearest, as the clock shows them.
std::u16string TextDataVrem(DateTime dt);

} // namespace qm::core
