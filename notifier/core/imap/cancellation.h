#pragma once

#include <atomic>

namespace qm::core::imap {

// Ends at once, from any thread, every wait of the connections that watch it: a program that
// quits or an account that goes never waits on a slow server. Raised once, it stays raised.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void raise();
    bool raised() const { return raised_.load(); }
    // Readable once raised, for poll(2); -1 when no descriptor could be had (raised() still
    // tells, at the next time-out of the wait).
    int pollHandle() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> raised_{false};
};

} // namespace qm::core::imap
