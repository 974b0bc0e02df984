#pragma once

#include "fetch_parser.h"
#include "framing.h"
#include "result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::core::imap {

enum class Status { Ok, No, Bad, Preauth, Bye };

// "[" name [SP text] "]" of a status response.
struct ResponseCode {
    std::string name;                    // upper-cased: "UIDVALIDITY", "READ-ONLY", "ALERT" ...
    std::string text;                    // what follows the name, as sent
    std::optional<std::uint32_t> number; // UIDVALIDITY, UIDNEXT and UNSEEN carry one
    friend bool operator==(const ResponseCode&, const ResponseCode&) = default;
};

// Tagged OK/NO/BAD, or untagged OK/NO/BAD/PREAUTH/BYE.
struct StatusResponse {
    Status status = Status::Ok;
    std::optional<ResponseCode> code;
    std::string text;
    friend bool operator==(const StatusResponse&, const StatusResponse&) = default;
};

// "+ text": the server waits for the rest of a command (a literal).
struct ContinuationRequest {
    std::string text;
    friend bool operator==(const ContinuationRequest&, const ContinuationRequest&) = default;
};

// "* n EXISTS", "* n RECENT", "* n EXPUNGE".
struct MessageCount {
    enum class What { Exists, Recent, Expunge };
    What what = What::Exists;
    std::uint32_t number = 0;
    friend bool operator==(const MessageCount&, const MessageCount&) = default;
};

// "* SEARCH n n ...", in the server's order.
struct SearchResult {
    std::vector<std::uint32_t> numbers;
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// "* FLAGS (...)": the flags the mailbox knows.
struct FlagsData {
    std::vector<std::string> flags;
    friend bool operator==(const FlagsData&, const FlagsData&) = default;
};

// "* CAPABILITY ...": what the server can do, upper-cased, in its order.
struct CapabilityData {
    std::vector<std::string> names;
    friend bool operator==(const CapabilityData&, const CapabilityData&) = default;
};

// Untagged data a check does not use (LIST, ENABLED, ID ...): only its name.
struct OtherData {
    std::string name; // upper-cased
    friend bool operator==(const OtherData&, const OtherData&) = default;
};

struct Response {
    enum class Kind { Tagged, Untagged, Continuation };
    Kind kind = Kind::Untagged;
    std::string tag; // Tagged only
    std::variant<StatusResponse, ContinuationRequest, MessageCount, SearchResult, FetchData,
                 FlagsData, CapabilityData, OtherData>
        body;
    friend bool operator==(const Response&, const Response&) = default;
};

// One whole response as FrameResponse cut it: its lines, literals and the final CRLF, nothing
// more. Everything is checked against the grammar except the data of untagged responses we do
// not use, which only has to end in CRLF.
Result<Response> parseResponse(std::string_view response, const Limits& limits);

} // namespace qm::core::imap
