#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qm::platform {

// Tells when the machine has woken from sleep, as logind announces it on the system bus
// (PrepareForSleep with false). A network connection held over a sleep may be dead without
// knowing it.
class SleepWatch {
public:
    virtual ~SleepWatch() = default;
};

// Calls `resumed` from the event loop of the thread that makes it, each time the machine wakes.
// Only logind counts: a signal from a sender that does not own org.freedesktop.login1 is ignored.
// busAddress: another bus than the system's (tests). nullptr where there is no bus to watch.
// Lives in the platform_notifications library (Qt's D-Bus module).
std::unique_ptr<SleepWatch> watchSleep(std::function<void()> resumed,
                                       const std::string& busAddress = {});

} // namespace qm::platform
