#include "notifier/core/tray_clicks.h"

namespace qm::core {

TrayActivation dbusTrayActivation(std::string_view hostProcess) {
    return hostProcess == "gnome-shell" ? TrayActivation::DoubleClick : TrayActivation::Click;
}

TrayClickAction TrayClicks::activated(TrayActivation kind, std::int64_t now,
                                      std::int64_t interval) {
    // A click whose wait ran out before the timer got round to it is still a single click.
    TrayClickAction action = elapsed(now);
    if (doubleAt_ && now - *doubleAt_ < doubleInterval_)
        return action; // the tail of the double click just taken
    doubleAt_.reset();
    if (waitingSince_ || kind == TrayActivation::DoubleClick) {
        waitingSince_.reset();
        doubleAt_ = now;
        doubleInterval_ = interval;
        action.restore = true;
        return action;
    }
    waitingSince_ = now;
    waitingInterval_ = interval;
    return action;
}

TrayClickAction TrayClicks::elapsed(std::int64_t now) {
    TrayClickAction action;
    if (waitingSince_ && now - *waitingSince_ >= waitingInterval_) {
        waitingSince_.reset();
        action.openNewest = true;
    }
    return action;
}

std::optional<std::int64_t> TrayClicks::dueAt() const {
    if (!waitingSince_)
        return std::nullopt;
    return *waitingSince_ + waitingInterval_;
}

} // namespace qm::core
