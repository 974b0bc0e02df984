/*
 * Builds pieces of IMAP commands: a test for whether a string must go as a literal, quoting with
 * escapes, UID lists folded into length-capped sequence sets, and the parenthesised item list of a
 * UID FETCH. That item list only ever contains BODY.PEEK sections, so fetching never sets \Seen.
 */
#include "command.h"

#include <algorithm>

namespace qm::core::imap {

bool needsLiteral(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // NUL, any byte at or above 0x80, CR and LF cannot appear inside a quoted string.
        return u == 0 || u >= 0x80 || c == '\r' || c == '\n';
    });
}

std::string quotedString(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> sequenceSets(std::span<const std::uint32_t> uids, std::size_t maxLength) {
    std::vector<std::uint32_t> sorted(uids.begin(), uids.end());
    std::sort(sorted.begin(), sorted.end());
    // Sorting first lets unique drop the repeats and makes consecutive UIDs adjacent. For example,
    // {5,1,2,3,9,10,5} becomes 1,2,3,5,9,10 and then "1:3,5,9:10".
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

    std::vector<std::string> sets;
    std::string current;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1)
            ++j;
        std::string range = std::to_string(sorted[i]);
        if (j > i)
            range += ":" + std::to_string(sorted[j]);
        // A range that would push the current set past maxLength starts a new set. A single range
        // longer than maxLength still becomes a set of its own.
        if (!current.empty() && current.size() + 1 + range.size() > maxLength) {
            sets.push_back(std::move(current));
            current.clear();
        }
        if (!current.empty())
            current += ',';
        current += range;
        i = j + 1;
    }
    if (!current.empty())
        sets.push_back(std::move(current));
    return sets;
}

Result<std::string, Error> fetchItemList(const FetchItems& items) {
    std::string out = "(UID";
    if (items.flags)
        out += " FLAGS";
    if (items.internalDate)
        out += " INTERNALDATE";
    if (items.size)
        out += " RFC822.SIZE";
    if (items.envelope)
        out += " ENVELOPE";
    if (items.bodyStructure)
        out += " BODYSTRUCTURE";
    for (const auto& s : items.sections) {
        // Space and parentheses are allowed for "HEADER.FIELDS (DATE FROM)". Quotes, brackets, CR,
        // LF and other bytes are refused rather than escaped.
        const bool plain = std::all_of(s.section.begin(), s.section.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == ' ' || c == '(' || c == ')';
        });
        if (!plain)
            return Error{ErrorKind::Unsendable, "section \"" + s.section + "\""};
        out += " BODY.PEEK[" + s.section + "]";
        if (s.origin) {
            // A length of 0 is refused. Otherwise origin 0 with length 1024 on "TEXT" gives
            // "BODY.PEEK[TEXT]<0.1024>".
            if (s.length == 0)
                return Error{ErrorKind::Unsendable, "a partial fetch of 0 bytes"};
            out += "<" + std::to_string(*s.origin) + "." + std::to_string(s.length) + ">";
        }
    }
    out += ")";
    return out;
}

} // namespace qm::core::imap
