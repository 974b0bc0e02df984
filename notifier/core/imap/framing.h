#pragma once

#include "result.h"

#include <cstddef>
#include <string_view>

namespace qm::core::imap {

// Bounds on what a server may send us; beyond them a response is refused, never buffered.
struct Limits {
    std::size_t maxLiteral = std::size_t{1} << 20;  // one literal
    std::size_t maxLine = std::size_t{2} << 20;     // one line between literals (long SEARCH)
    std::size_t maxResponse = std::size_t{8} << 20; // one response with all of its literals
    std::size_t maxDepth = 100;                     // nested parentheses
    // All answers to one command together: a server that keeps talking is cut off.
    std::size_t maxAnswers = std::size_t{64} << 20;
};

enum class FrameStatus { Complete, NeedMore, Error };

// Where framing got to in a buffer that still lacks bytes; hand it back with the longer buffer
// so the bytes already looked at are not scanned again.
struct FrameCursor {
    std::size_t segmentStart = 0; // start of the line being looked at (after the last literal)
    std::size_t scanned = 0;      // bytes of that line already searched for its end
};

struct Frame {
    FrameStatus status = FrameStatus::NeedMore;
    std::size_t length = 0; // Complete: bytes of the response, its literals and final CRLF
    FrameCursor resume;     // NeedMore
    ParseError error;       // Error: malformed line end or a bound exceeded
};

// Finds the end of the response that starts at buffer[0]: its lines up to CRLF and the literals
// ({n} CRLF and n bytes) that join them. Says NeedMore when the buffer ends first.
Frame frameResponse(std::string_view buffer, const Limits& limits, FrameCursor from = {});

} // namespace qm::core::imap
