#pragma once

#include "notifier/core/mail_collection.h"
#include "notifier/core/sound_rules.h"

namespace qm::core {

// What the user has been told and has not yet acknowledged: the tray, the alert, the checks and
// the reminders all read and move it.
struct Attention {
    MailTotals mailTotals;
    bool reminderPending = false; // a reminder message waits in the alert
    SoundCounters soundCounters;
};

} // namespace qm::core
