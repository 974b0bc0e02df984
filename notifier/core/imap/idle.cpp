/*
 * Turns what an idling server sends into a summary the caller can act on. scanIdle repeatedly
 * frames one response with frameResponse, parses exactly those bytes with parseResponse, and folds
 * the meaning idleSignal gives it into an IdleScan. consumed grows only by whole, successfully
 * parsed responses, so the caller can drop that prefix and keep the rest for the next read.
 * hasIdle is checked on a parsed capability list before IDLE is sent.
 */
#include "idle.h"

#include <algorithm>

namespace qm::core::imap {

IdleSignal idleSignal(const Response& response) {
    switch (response.kind) {
    case Response::Kind::Continuation:
        return IdleSignal::Idling;
    case Response::Kind::Tagged:
        return IdleSignal::Tagged;
    case Response::Kind::Untagged:
        break;
    }
    // Untagged data: message counts and FETCH mean the inbox changed, a BYE status ends the
    // session, and anything else, such as untagged OK or FLAGS, is ignored.
    if (std::holds_alternative<MessageCount>(response.body) ||
        std::holds_alternative<FetchData>(response.body))
        return IdleSignal::Changed;
    if (const auto* status = std::get_if<StatusResponse>(&response.body);
        status && status->status == Status::Bye)
        return IdleSignal::Bye;
    return IdleSignal::Nothing;
}

IdleScan scanIdle(std::string_view bytes, const Limits& limits) {
    IdleScan scan;
    while (scan.consumed < bytes.size()) {
        const std::string_view rest = bytes.substr(scan.consumed);
        // Framing always starts from a fresh cursor, so an incomplete tail is scanned again from
        // its start on the next scanIdle call.
        const Frame frame = frameResponse(rest, limits);
        if (frame.status == FrameStatus::NeedMore)
            break;
        if (frame.status == FrameStatus::Error) {
            scan.error = frame.error;
            break;
        }
        auto response = parseResponse(rest.substr(0, frame.length), limits);
        if (!response) {
            scan.error = response.error();
            break;
        }
        // Advanced only after a successful parse, so on an error consumed still points at the
        // start of the response that failed.
        scan.consumed += frame.length;
        ++scan.responses;
        switch (idleSignal(*response)) {
        case IdleSignal::Nothing:
            break;
        case IdleSignal::Idling:
            scan.idling = true;
            break;
        case IdleSignal::Changed:
            ++scan.changes;
            break;
        case IdleSignal::Bye:
            scan.byeText = std::get<StatusResponse>(response->body).text;
            break;
        case IdleSignal::Tagged:
            // Returns at once so any bytes after the tagged response stay unconsumed for whoever
            // reads the next command's answers.
            scan.tag = response->tag;
            return scan;
        }
    }
    return scan;
}

bool hasIdle(const CapabilityData& capabilities) {
    return std::ranges::find(capabilities.names, "IDLE") != capabilities.names.end();
}

} // namespace qm::core::imap
