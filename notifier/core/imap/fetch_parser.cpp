/*
 * Parses the parts of an IMAP FETCH response that a check uses: the attribute list, envelopes with
 * their address lists, and the names inside BODY[...]. Each parser works on a local copy of the
 * position and writes it back to pos only on success, so a failure leaves the caller's position
 * where it was. Errors are built by want, which reports Truncated when the position is at or past
 * the end of the input and Unexpected otherwise. Strings, numbers, flags and generic values are
 * read by the low-level parsers, with the limits passed to those that take them.
 */
#include "fetch_parser.h"

namespace qm::core::imap {
namespace {

// Keeping Truncated apart from Unexpected tells a response that was cut short from one that is
// malformed.
ParseError want(std::string_view in, std::size_t at, const char* expected) {
    return {at >= in.size() ? ParseErrorKind::Truncated : ParseErrorKind::Unexpected, at, expected};
}

bool isCharAt(std::string_view in, std::size_t pos, char c) {
    return pos < in.size() && in[pos] == c;
}

bool isSectionChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// An attribute name runs up to SP, "[" or ")".
std::string_view attributeName(std::string_view in, std::size_t pos) {
    std::size_t end = pos;
    // The scan also stops at control bytes and at bytes 0x7f and above. A name that starts with
    // such a byte is empty and is rejected by the attribute loop.
    while (end < in.size() && in[end] != ' ' && in[end] != '[' && in[end] != ')' &&
           static_cast<unsigned char>(in[end]) > 0x20 && static_cast<unsigned char>(in[end]) < 0x7f)
        ++end;
    return in.substr(pos, end - pos);
}

// Compares with ASCII-only case folding, independent of locale, so "body" matches "BODY" while
// other bytes must be equal.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

Result<Address> parseAddress(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!parseChar(in, i, '(', "("))
        return want(in, i, "( of an address");
    Address a;
    // The four nstrings fill name, adl, mailbox and host in that order, separated by single
    // spaces; NIL leaves a part nullopt.
    std::optional<std::string>* parts[] = {&a.name, &a.adl, &a.mailbox, &a.host};
    for (std::size_t n = 0; n < 4; ++n) {
        if (n > 0 && !parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP");
        auto part = parseNString(in, i, limits);
        if (!part)
            return part.error();
        *parts[n] = std::move(*part);
    }
    if (!parseChar(in, i, ')', ")"))
        return want(in, i, ") of an address");
    pos = i;
    return a;
}

} // namespace

Result<std::vector<Address>> parseAddressList(std::string_view in, std::size_t& pos,
                                              const Limits& limits) {
    // NIL and "()" both give an empty list.
    if (wordAt(in, pos, "NIL")) {
        pos += 3;
        return std::vector<Address>{};
    }
    std::size_t i = pos;
    if (!parseChar(in, i, '(', "("))
        return want(in, i, "address list or NIL");
    std::vector<Address> list;
    // The loop ends only at ")". If the input runs out first, parseAddress fails with Truncated.
    // Both "((..)(..))" and "((..) (..))" are accepted.
    while (!isCharAt(in, i, ')')) {
        if (!list.empty() && isCharAt(in, i, ' '))
            ++i;
        auto address = parseAddress(in, i, limits);
        if (!address)
            return address.error();
        list.push_back(std::move(*address));
    }
    // Steps past the closing ")".
    pos = i + 1;
    return list;
}

Result<Envelope> parseEnvelope(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!parseChar(in, i, '(', "("))
        return want(in, i, "( of an envelope");
    Envelope e;
    // Reads one nstring into out, preceded by SP unless it is the first field.
    auto field = [&](std::optional<std::string>& out, bool first) -> std::optional<ParseError> {
        if (!first && !parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP");
        auto s = parseNString(in, i, limits);
        if (!s)
            return s.error();
        out = std::move(*s);
        return std::nullopt;
    };
    auto addresses = [&](std::vector<Address>& out) -> std::optional<ParseError> {
        if (!parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP");
        auto list = parseAddressList(in, i, limits);
        if (!list)
            return list.error();
        out = std::move(*list);
        return std::nullopt;
    };
    if (auto err = field(e.date, true))
        return *err;
    if (auto err = field(e.subject, false))
        return *err;
    // The six address lists follow in envelope order, each preceded by SP.
    for (auto* list : {&e.from, &e.sender, &e.replyTo, &e.to, &e.cc, &e.bcc}) {
        if (auto err = addresses(*list))
            return *err;
    }
    if (auto err = field(e.inReplyTo, false))
        return *err;
    if (auto err = field(e.messageId, false))
        return *err;
    if (!parseChar(in, i, ')', ")"))
        return want(in, i, ") of an envelope");
    pos = i;
    return e;
}

Result<std::string> parseSection(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!parseChar(in, i, '[', "["))
        return want(in, i, "[");
    const std::size_t start = i;
    // Section characters cover names such as "1.2", "HEADER" and "HEADER.FIELDS"; "[]" gives the
    // empty section.
    while (i < in.size() && isSectionChar(in[i]))
        ++i;
    // A space after the name opens a list of header names. The names are parsed only to check and
    // skip them, and the returned section keeps the whole text as sent, such as "HEADER.FIELDS
    // (DATE FROM)".
    if (isCharAt(in, i, ' ')) { // HEADER.FIELDS (name name ...)
        ++i;
        if (!parseChar(in, i, '(', "("))
            return want(in, i, "( of header names");
        for (bool first = true; !isCharAt(in, i, ')'); first = false) {
            if (!first && !parseChar(in, i, ' ', "SP"))
                return want(in, i, "SP or )");
            auto name = parseAString(in, i, limits);
            if (!name)
                return name.error();
        }
        // Steps past the ")" that ends the header names.
        ++i;
    }
    if (!isCharAt(in, i, ']'))
        return want(in, i, "]");
    std::string section(in.substr(start, i - start));
    pos = i + 1;
    return section;
}

Result<FetchData> parseMessageAttributes(std::string_view in, std::size_t& pos,
                                         const Limits& limits) {
    std::size_t i = pos;
    if (!parseChar(in, i, '(', "("))
        return want(in, i, "( of fetch data");
    FetchData data;
    // "()" gives FetchData with nothing set. A repeated attribute overwrites the earlier value,
    // except body sections, which accumulate.
    for (bool first = true; !isCharAt(in, i, ')'); first = false) {
        if (!first && !parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP or )");
        const std::size_t nameAt = i;
        const std::string_view name = attributeName(in, i);
        if (name.empty())
            return want(in, i, "fetch attribute");
        i += name.size();

        // A name followed by "[" is a section fetch, for example "BODY[HEADER]<0> NIL", with an
        // optional origin and then an nstring.
        if (isCharAt(in, i, '[')) {
            auto section = parseSection(in, i, limits);
            if (!section)
                return section.error();
            std::optional<std::uint32_t> origin;
            if (isCharAt(in, i, '<')) {
                ++i;
                auto n = parseNumber(in, i);
                if (!n)
                    return n.error();
                if (!parseChar(in, i, '>', ">"))
                    return want(in, i, ">");
                origin = *n;
            }
            if (!parseChar(in, i, ' ', "SP"))
                return want(in, i, "SP");
            auto bytes = parseNString(in, i, limits);
            if (!bytes)
                return bytes.error();
            // BINARY sections are parsed and dropped; any other name carrying brackets is an error
            // reported at the name's position.
            if (same(name, "BODY"))
                data.sections.push_back({std::move(*section), origin, std::move(*bytes)});
            else if (!same(name, "BINARY"))
                return want(in, nameAt, "BODY[");
            continue;
        }
        if (!parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP after a fetch attribute");

        // Every attribute without brackets needs a single SP before its value.
        if (same(name, "UID")) {
            auto uid = parseNzNumber(in, i);
            if (!uid)
                return uid.error();
            data.uid = *uid;
        } else if (same(name, "FLAGS")) {
            auto flags = parseFlagList(in, i);
            if (!flags)
                return flags.error();
            data.flags = std::move(*flags);
        } else if (same(name, "INTERNALDATE")) {
            auto date = parseQuoted(in, i);
            if (!date)
                return date.error();
            data.internalDate = std::move(*date);
        } else if (same(name, "RFC822.SIZE")) {
            auto size = parseNumber(in, i);
            if (!size)
                return size.error();
            data.size = *size;
        } else if (same(name, "ENVELOPE")) {
            auto envelope = parseEnvelope(in, i, limits);
            if (!envelope)
                return envelope.error();
            data.envelope = std::move(*envelope);
        } else if (same(name, "BODYSTRUCTURE") || same(name, "BODY")) {
            // BODY without brackets is the body structure. It must start with "(" and is kept as a
            // generic Value.
            if (!isCharAt(in, i, '('))
                return want(in, i, "( of a body structure");
            auto structure = parseValue(in, i, limits);
            if (!structure)
                return structure.error();
            data.bodyStructure = std::move(*structure);
        } else if (same(name, "RFC822") || same(name, "RFC822.HEADER") ||
                   same(name, "RFC822.TEXT")) {
            auto bytes = parseNString(in, i, limits);
            if (!bytes)
                return bytes.error();
            // RFC822 items are stored as sections "", "HEADER" and "TEXT" with no origin, just
            // like BODY[...].
            data.sections.push_back({same(name, "RFC822")          ? ""
                                     : same(name, "RFC822.HEADER") ? "HEADER"
                                                                   : "TEXT",
                                     std::nullopt, std::move(*bytes)});
        } else {
            auto skipped = parseValue(in, i, limits); // MODSEQ, X-GM-*, ...: not ours
            // An unknown attribute whose value cannot be parsed still fails the whole response.
            if (!skipped)
                return skipped.error();
        }
    }
    // Steps past the ")" that closes the attribute list.
    pos = i + 1;
    return data;
}

} // namespace qm::core::imap
