#pragma once

#include "framing.h"
#include "response_parser.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::core::imap {

// What one response means to a connection that idles on the inbox.
enum class IdleSignal {
    Nothing, // says nothing about the inbox: OK text, CAPABILITY, FLAGS, a search ...
    Idling,  // "+ ...": the server has begun to idle
    Changed, // EXISTS, EXPUNGE, RECENT or FETCH: letters came, went or changed their flags
    Bye,     // the server ends the session
    Tagged,  // a tagged status: the IDLE command is over
};

IdleSignal idleSignal(const Response& response);

// The complete responses at the start of `bytes`, read as a server's talk to an idling client.
struct IdleScan {
    std::size_t consumed = 0; // bytes of the complete responses; the rest waits for more
    std::size_t responses = 0;
    std::size_t changes = 0; // responses that said the inbox changed
    bool idling = false;     // a "+" came
    std::optional<std::string> byeText;
    std::optional<std::string> tag; // the first tagged response's tag; scanning stops there
    std::optional<ParseError> error;
};

// Stops at the first tagged response, the first error or the first incomplete response. Every
// response is framed and bounded by `limits` before it is parsed.
IdleScan scanIdle(std::string_view bytes, const Limits& limits);

// Whether a capability list (upper-cased, as the parser gives it) announces IDLE.
bool hasIdle(const CapabilityData& capabilities);

} // namespace qm::core::imap
