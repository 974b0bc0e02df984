#pragma once

#include "notifier/core/imap/transport.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qm::core::imap {

// A server that plays a script: before each step's reply is sent, the client must have written
// exactly the step's expected bytes since the previous step (nullopt: anything). When the
// script runs out the server falls silent (a read times out), or hangs up if told to.
class ScriptedTransport : public Transport {
public:
    struct Step {
        std::optional<std::string> expect;
        std::string reply;
    };

    explicit ScriptedTransport(std::vector<Step> steps, std::size_t chunk = SIZE_MAX,
                               bool hangUpAtEnd = false)
        : steps_(std::move(steps)), chunk_(chunk), hangUpAtEnd_(hangUpAtEnd) {}

    Result<Done, Error> write(std::string_view bytes) override {
        written_ += bytes;
        return Done{};
    }

    Result<std::size_t, Error> readSome(std::span<char> into) override {
        while (pending_.empty()) {
            if (next_ == steps_.size()) {
                if (hangUpAtEnd_)
                    return Error{ErrorKind::Closed, "script hung up"};
                return Error{ErrorKind::Timeout, "script is silent"};
            }
            const Step& step = steps_[next_];
            const std::string since = written_.substr(matched_);
            if (step.expect && since != *step.expect) {
                mismatch_ = "step " + std::to_string(next_) + ": wanted [" + *step.expect +
                            "] got [" + since + "]";
                return Error{ErrorKind::Io, mismatch_};
            }
            matched_ = written_.size();
            pending_ = step.reply;
            ++next_;
        }
        const std::size_t n = std::min({into.size(), chunk_, pending_.size()});
        std::memcpy(into.data(), pending_.data(), n);
        pending_.erase(0, n);
        return n;
    }

    const std::string& written() const { return written_; }
    // What the client wrote after the last step's reply was taken.
    std::string unmatched() const { return written_.substr(matched_); }
    const std::string& mismatch() const { return mismatch_; }
    bool finished() const { return next_ == steps_.size() && pending_.empty(); }

private:
    std::vector<Step> steps_;
    std::size_t chunk_;
    bool hangUpAtEnd_;
    std::size_t next_ = 0;
    std::size_t matched_ = 0;
    std::string written_;
    std::string pending_;
    std::string mismatch_;
};

} // namespace qm::core::imap
