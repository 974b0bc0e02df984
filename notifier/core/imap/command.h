#pragma once

#include "transport.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Pieces of the commands we send, built so that no argument can change a command's meaning.
namespace qm::core::imap {

// A quoted string can carry bytes 1 to 127 except CR and LF; anything else goes as a literal.
bool needsLiteral(std::string_view s);

// DQUOTE s DQUOTE with " and \ escaped; for strings that need no literal.
std::string quotedString(std::string_view s);

// The UIDs as IMAP sequence sets ("1:3,5,9:10"), sorted and without repeats, cut into sets of
// at most maxLength bytes so no command line grows past what servers accept.
std::vector<std::string> sequenceSets(std::span<const std::uint32_t> uids,
                                      std::size_t maxLength = 8000);

// BODY.PEEK[section]<origin.length>: a section read without setting \Seen.
struct PeekSection {
    std::string section; // "", "HEADER", "TEXT", "1.2", "HEADER.FIELDS (DATE FROM)" ...
    std::optional<std::uint32_t> origin; // with length: a partial fetch
    std::uint32_t length = 0;
};

// What a UID FETCH asks for. There is no way to ask for a section that sets \Seen.
struct FetchItems {
    bool flags = false;
    bool internalDate = false;
    bool size = false;
    bool envelope = false;
    bool bodyStructure = false;
    std::vector<PeekSection> sections;
};

// "(UID FLAGS ... BODY.PEEK[...]<o.n>)"; Unsendable for a section of other bytes than letters,
// digits, ".", "-", SP and parentheses, or a partial fetch of length 0.
Result<std::string, Error> fetchItemList(const FetchItems& items);

} // namespace qm::core::imap
