#include "fetch_parser.h"

namespace qm::core::imap {
namespace {

ParseError Want(std::string_view in, std::size_t at, const char* expected) {
    return {at >= in.size() ? ParseErrorKind::Truncated : ParseErrorKind::Unexpected, at, expected};
}

bool At(std::string_view in, std::size_t pos, char c) {
    return pos < in.size() && in[pos] == c;
}

bool IsSectionChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// An attribute name runs up to SP, "[" or ")".
std::string_view AttributeName(std::string_view in, std::size_t pos) {
    std::size_t end = pos;
    while (end < in.size() && in[end] != ' ' && in[end] != '[' && in[end] != ')' &&
           static_cast<unsigned char>(in[end]) > 0x20 && static_cast<unsigned char>(in[end]) < 0x7f)
        ++end;
    return in.substr(pos, end - pos);
}

bool Same(std::string_view a, std::string_view b) {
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

Result<Address> ParseAddress(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!ParseChar(in, i, '(', "("))
        return Want(in, i, "( of an address");
    Address a;
    std::optional<std::string>* parts[] = {&a.name, &a.adl, &a.mailbox, &a.host};
    for (std::size_t n = 0; n < 4; ++n) {
        if (n > 0 && !ParseChar(in, i, ' ', "SP"))
            return Want(in, i, "SP");
        auto part = ParseNString(in, i, limits);
        if (!part)
            return part.error();
        *parts[n] = std::move(*part);
    }
    if (!ParseChar(in, i, ')', ")"))
        return Want(in, i, ") of an address");
    pos = i;
    return a;
}

} // namespace

Result<std::vector<Address>> ParseAddressList(std::string_view in, std::size_t& pos,
                                              const Limits& limits) {
    if (WordAt(in, pos, "NIL")) {
        pos += 3;
        return std::vector<Address>{};
    }
    std::size_t i = pos;
    if (!ParseChar(in, i, '(', "("))
        return Want(in, i, "address list or NIL");
    std::vector<Address> list;
    while (!At(in, i, ')')) {
        if (!list.empty() && At(in, i, ' '))
            ++i;
        auto address = ParseAddress(in, i, limits);
        if (!address)
            return address.error();
        list.push_back(std::move(*address));
    }
    pos = i + 1;
    return list;
}

Result<Envelope> ParseEnvelope(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!ParseChar(in, i, '(', "("))
        return Want(in, i, "( of an envelope");
    Envelope e;
    auto field = [&](std::optional<std::string>& out, bool first) -> std::optional<ParseError> {
        if (!first && !ParseChar(in, i, ' ', "SP"))
            return Want(in, i, "SP");
        auto s = ParseNString(in, i, limits);
        if (!s)
            return s.error();
        out = std::move(*s);
        return std::nullopt;
    };
    auto addresses = [&](std::vector<Address>& out) -> std::optional<ParseError> {
        if (!ParseChar(in, i, ' ', "SP"))
            return Want(in, i, "SP");
        auto list = ParseAddressList(in, i, limits);
        if (!list)
            return list.error();
        out = std::move(*list);
        return std::nullopt;
    };
    if (auto err = field(e.date, true))
        return *err;
    if (auto err = field(e.subject, false))
        return *err;
    for (auto* list : {&e.from, &e.sender, &e.replyTo, &e.to, &e.cc, &e.bcc}) {
        if (auto err = addresses(*list))
            return *err;
    }
    if (auto err = field(e.inReplyTo, false))
        return *err;
    if (auto err = field(e.messageId, false))
        return *err;
    if (!ParseChar(in, i, ')', ")"))
        return Want(in, i, ") of an envelope");
    pos = i;
    return e;
}

Result<std::string> ParseSection(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!ParseChar(in, i, '[', "["))
        return Want(in, i, "[");
    const std::size_t start = i;
    while (i < in.size() && IsSectionChar(in[i]))
        ++i;
    if (At(in, i, ' ')) { // HEADER.FIELDS (name name ...)
        ++i;
        if (!ParseChar(in, i, '(', "("))
            return Want(in, i, "( of header names");
        for (bool first = true; !At(in, i, ')'); first = false) {
            if (!first && !ParseChar(in, i, ' ', "SP"))
                return Want(in, i, "SP or )");
            auto name = ParseAString(in, i, limits);
            if (!name)
                return name.error();
        }
        ++i;
    }
    if (!At(in, i, ']'))
        return Want(in, i, "]");
    std::string section(in.substr(start, i - start));
    pos = i + 1;
    return section;
}

Result<FetchData> ParseMessageAttributes(std::string_view in, std::size_t& pos,
                                         const Limits& limits) {
    std::size_t i = pos;
    if (!ParseChar(in, i, '(', "("))
        return Want(in, i, "( of fetch data");
    FetchData data;
    for (bool first = true; !At(in, i, ')'); first = false) {
        if (!first && !ParseChar(in, i, ' ', "SP"))
            return Want(in, i, "SP or )");
        const std::size_t nameAt = i;
        const std::string_view name = AttributeName(in, i);
        if (name.empty())
            return Want(in, i, "fetch attribute");
        i += name.size();

        if (At(in, i, '[')) {
            auto section = ParseSection(in, i, limits);
            if (!section)
                return section.error();
            std::optional<std::uint32_t> origin;
            if (At(in, i, '<')) {
                ++i;
                auto n = ParseNumber(in, i);
                if (!n)
                    return n.error();
                if (!ParseChar(in, i, '>', ">"))
                    return Want(in, i, ">");
                origin = *n;
            }
            if (!ParseChar(in, i, ' ', "SP"))
                return Want(in, i, "SP");
            auto bytes = ParseNString(in, i, limits);
            if (!bytes)
                return bytes.error();
            if (Same(name, "BODY"))
                data.sections.push_back({std::move(*section), origin, std::move(*bytes)});
            else if (!Same(name, "BINARY"))
                return Want(in, nameAt, "BODY[");
            continue;
        }
        if (!ParseChar(in, i, ' ', "SP"))
            return Want(in, i, "SP after a fetch attribute");

        if (Same(name, "UID")) {
            auto uid = ParseNzNumber(in, i);
            if (!uid)
                return uid.error();
            data.uid = *uid;
        } else if (Same(name, "FLAGS")) {
            auto flags = ParseFlagList(in, i);
            if (!flags)
                return flags.error();
            data.flags = std::move(*flags);
        } else if (Same(name, "INTERNALDATE")) {
            auto date = ParseQuoted(in, i);
            if (!date)
                return date.error();
            data.internalDate = std::move(*date);
        } else if (Same(name, "RFC822.SIZE")) {
            auto size = ParseNumber(in, i);
            if (!size)
                return size.error();
            data.size = *size;
        } else if (Same(name, "ENVELOPE")) {
            auto envelope = ParseEnvelope(in, i, limits);
            if (!envelope)
                return envelope.error();
            data.envelope = std::move(*envelope);
        } else if (Same(name, "BODYSTRUCTURE") || Same(name, "BODY")) {
            if (!At(in, i, '('))
                return Want(in, i, "( of a body structure");
            auto structure = ParseValue(in, i, limits);
            if (!structure)
                return structure.error();
            data.bodyStructure = std::move(*structure);
        } else if (Same(name, "RFC822") || Same(name, "RFC822.HEADER") ||
                   Same(name, "RFC822.TEXT")) {
            auto bytes = ParseNString(in, i, limits);
            if (!bytes)
                return bytes.error();
            data.sections.push_back({Same(name, "RFC822")          ? ""
                                     : Same(name, "RFC822.HEADER") ? "HEADER"
                                                                   : "TEXT",
                                     std::nullopt, std::move(*bytes)});
        } else {
            auto skipped = ParseValue(in, i, limits); // MODSEQ, X-GM-*, ...: not ours
            if (!skipped)
                return skipped.error();
        }
    }
    pos = i + 1;
    return data;
}

} // namespace qm::core::imap
