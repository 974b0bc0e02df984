/*
 * Reads the small items of the IMAP grammar one at a time inside a response that framing has
 * already cut out. The parsers take the buffer and a position by reference, work on a local copy
 * of the position, and commit it only once the whole item has been read, so a caller can try one
 * form and fall back to another at the same spot. Errors are built by want, which gives Truncated
 * when the wanted byte lies past the end and Unexpected otherwise. parseValue builds on the other
 * parsers recursively for nested lists such as body structures.
 */
#include "low_level_parser.h"

namespace qm::core::imap {
namespace {

ParseError fail(ParseErrorKind kind, std::size_t offset, const char* expected) {
    return {kind, offset, expected};
}

// Truncated when the input ran out, Unexpected when a wrong byte stood there.
ParseError want(std::string_view in, std::size_t at, const char* expected) {
    // Example: looking for ')' at offset 10 of a 10-byte buffer gives Truncated, so a caller can
    // tell a short buffer from bad data.
    return fail(at >= in.size() ? ParseErrorKind::Truncated : ParseErrorKind::Unexpected, at,
                expected);
}

bool isAtomChar(unsigned char c) {
    // Controls, space, DEL and every byte above 127 are excluded, so UTF-8 never forms part of an
    // atom; ']' is refused here and let in only through atomEnd's allowBracket.
    if (c <= 0x20 || c >= 0x7f)
        return false;
    switch (c) {
    case '(':
    case ')':
    case '{':
    case '%':
    case '*':
    case '"':
    case '\\':
    case ']':
        return false;
    default:
        return true;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Returns pos itself when the first byte cannot belong to an atom; callers treat that empty span
// as failure.
std::size_t atomEnd(std::string_view in, std::size_t pos, bool allowBracket) {
    while (pos < in.size() &&
           (isAtomChar(static_cast<unsigned char>(in[pos])) || (allowBracket && in[pos] == ']')))
        ++pos;
    return pos;
}

} // namespace

bool wordAt(std::string_view in, std::size_t pos, std::string_view word) {
    // Written as a subtraction so that pos + word.size() is never computed for a pos past the end;
    // there the remaining length is zero and the match fails.
    if (in.size() - std::min(pos, in.size()) < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upper(in[pos + i]) != upper(word[i]))
            return false;
    }
    const std::size_t after = pos + word.size();
    // The word must end at a byte that cannot continue an atom, so NIL matches in "NIL)" but not
    // in "NILS".
    return after == in.size() || !isAtomChar(static_cast<unsigned char>(in[after]));
}

Result<char> parseChar(std::string_view in, std::size_t& pos, char c, const char* expected) {
    if (pos >= in.size() || in[pos] != c)
        return want(in, pos, expected);
    ++pos;
    return c;
}

Result<std::string_view> parseAtom(std::string_view in, std::size_t& pos) {
    const std::size_t end = atomEnd(in, pos, false);
    if (end == pos)
        return want(in, pos, "atom");
    const std::string_view atom = in.substr(pos, end - pos);
    pos = end;
    return atom;
}

Result<std::uint32_t> parseNumber(std::string_view in, std::size_t& pos) {
    std::size_t i = pos;
    // Accumulated in 64 bits and checked after each digit, so the value cannot wrap before the
    // check: 4294967296 fails on its last digit, with the error at the number's first digit.
    std::uint64_t n = 0;
    while (i < in.size() && isDigit(in[i])) {
        n = n * 10 + static_cast<std::uint64_t>(in[i] - '0');
        if (n > 0xffffffffu)
            return fail(ParseErrorKind::NumberTooBig, pos, "number up to 4294967295");
        ++i;
    }
    if (i == pos)
        return want(in, pos, "number");
    pos = i;
    return static_cast<std::uint32_t>(n);
}

Result<std::uint32_t> parseNzNumber(std::string_view in, std::size_t& pos) {
    std::size_t i = pos;
    // Parses into a copy so that a zero leaves pos unmoved and the error points at the zero
    // itself.
    auto n = parseNumber(in, i);
    if (!n)
        return n;
    if (*n == 0)
        return fail(ParseErrorKind::Unexpected, pos, "non-zero number");
    pos = i;
    return n;
}

Result<std::string> parseQuoted(std::string_view in, std::size_t& pos) {
    if (pos >= in.size() || in[pos] != '"')
        return want(in, pos, "\"");
    std::string out;
    // Starts after the opening quote; the loop ends at the closing quote, which commits pos, or at
    // the end of input, which means the quote was never closed.
    for (std::size_t i = pos + 1; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\') {
            ++i;
            if (i >= in.size())
                break;
            if (in[i] != '"' && in[i] != '\\')
                return fail(ParseErrorKind::Unexpected, i, "\\\" or \\\\");
            out += in[i];
        } else if (c == '\r' || c == '\n' || c == '\0') {
            return fail(ParseErrorKind::Unexpected, i, "closing \"");
        } else {
            out += c;
        }
    }
    return fail(ParseErrorKind::Truncated, in.size(), "closing \"");
}

Result<std::string_view> parseLiteral(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!parseChar(in, i, '{', "{"))
        return want(in, pos, "{");
    const std::size_t digits = i;
    std::size_t size = 0;
    // Each digit is checked against maxLiteral as soon as it is added, so with the default limit
    // of 1048576 a size like {99999999} is refused at its seventh digit, long before size_t could
    // overflow.
    while (i < in.size() && isDigit(in[i])) {
        size = size * 10 + static_cast<std::size_t>(in[i] - '0');
        if (size > limits.maxLiteral)
            return fail(ParseErrorKind::LiteralTooBig, pos, "a smaller literal");
        ++i;
    }
    if (i == digits)
        return want(in, i, "literal size");
    if (!parseChar(in, i, '}', "}"))
        return want(in, i, "}");
    if (!parseChar(in, i, '\r', "CRLF"))
        return want(in, i, "CRLF");
    if (!parseChar(in, i, '\n', "CRLF"))
        return want(in, i, "CRLF");
    // With the size and its CRLF read, only the data can be short here; the result is a view into
    // in, so it lives only as long as the caller's buffer.
    if (in.size() - i < size)
        return fail(ParseErrorKind::Truncated, in.size(), "literal bytes");
    const std::string_view data = in.substr(i, size);
    pos = i + size;
    return data;
}

Result<std::string> parseString(std::string_view in, std::size_t& pos, const Limits& limits) {
    // The first byte picks the form: '{' means a literal, '"' a quoted string, anything else is
    // refused.
    if (pos < in.size() && in[pos] == '{') {
        auto literal = parseLiteral(in, pos, limits);
        if (!literal)
            return literal.error();
        return std::string(*literal);
    }
    if (pos < in.size() && in[pos] == '"')
        return parseQuoted(in, pos);
    return want(in, pos, "string");
}

Result<std::optional<std::string>> parseNString(std::string_view in, std::size_t& pos,
                                                const Limits& limits) {
    if (wordAt(in, pos, "NIL")) {
        pos += 3;
        return std::optional<std::string>();
    }
    // Only a quote or a brace may start the non-NIL form, so a bare atom is refused with a message
    // naming both choices.
    if (pos >= in.size() || (in[pos] != '"' && in[pos] != '{'))
        return want(in, pos, "string or NIL");
    auto s = parseString(in, pos, limits);
    if (!s)
        return s.error();
    return std::optional<std::string>(std::move(*s));
}

Result<std::string> parseAString(std::string_view in, std::size_t& pos, const Limits& limits) {
    if (pos < in.size() && (in[pos] == '"' || in[pos] == '{'))
        return parseString(in, pos, limits);
    const std::size_t end = atomEnd(in, pos, true);
    if (end == pos)
        return want(in, pos, "astring");
    std::string out(in.substr(pos, end - pos));
    pos = end;
    return out;
}

Result<std::string_view> parseFlag(std::string_view in, std::size_t& pos) {
    if (pos < in.size() && in[pos] == '\\') {
        // "\*" is taken whole before the atom path, since '*' is not an atom character and would
        // otherwise fail.
        if (pos + 1 < in.size() && in[pos + 1] == '*') {
            pos += 2;
            return in.substr(pos - 2, 2);
        }
        std::size_t i = pos + 1;
        // The atom is parsed into i only to find where it ends; the returned flag view includes
        // the leading backslash.
        if (!parseAtom(in, i))
            return want(in, pos + 1, "flag name");
        const std::string_view flag = in.substr(pos, i - pos);
        pos = i;
        return flag;
    }
    std::size_t i = pos;
    auto atom = parseAtom(in, i);
    if (!atom)
        return want(in, pos, "flag");
    pos = i;
    return atom;
}

Result<std::vector<std::string>> parseFlagList(std::string_view in, std::size_t& pos) {
    std::size_t i = pos;
    if (!parseChar(in, i, '(', "("))
        return want(in, pos, "(");
    std::vector<std::string> flags;
    // "()" gives an empty list; otherwise flags must be separated by single spaces, and a space
    // right before ')' fails inside parseFlag.
    if (i < in.size() && in[i] == ')') {
        pos = i + 1;
        return flags;
    }
    for (;;) {
        auto flag = parseFlag(in, i);
        if (!flag)
            return flag.error();
        flags.emplace_back(*flag);
        if (i < in.size() && in[i] == ')') {
            pos = i + 1;
            return flags;
        }
        if (!parseChar(in, i, ' ', "SP or )"))
            return want(in, i, "SP or )");
    }
}

namespace {

Result<Value> parseValueAt(std::string_view in, std::size_t& pos, const Limits& limits,
                           std::size_t depth) {
    if (pos >= in.size())
        return want(in, pos, "value");
    const char c = in[pos];
    if (c == '(') {
        // depth counts the lists already open, so with maxDepth 100 the hundred-and-first nested
        // '(' is refused, which keeps the recursion bounded.
        if (depth >= limits.maxDepth)
            return fail(ParseErrorKind::TooDeep, pos, "less nesting");
        std::size_t i = pos + 1;
        Value list;
        list.kind = Value::Kind::List;
        if (i < in.size() && in[i] == ')') {
            pos = i + 1;
            return list;
        }
        for (;;) {
            auto item = parseValueAt(in, i, limits, depth + 1);
            if (!item)
                return item.error();
            list.items.push_back(std::move(*item));
            if (i < in.size() && in[i] == ')') {
                pos = i + 1;
                return list;
            }
            // The parts of a multipart body structure follow each other without a space.
            if (list.items.back().kind == Value::Kind::List && i < in.size() && in[i] == '(')
                continue;
            if (!parseChar(in, i, ' ', "SP or )"))
                return want(in, i, "SP or )");
        }
    }
    if (c == '"' || c == '{') {
        auto s = parseString(in, pos, limits);
        if (!s)
            return s.error();
        return Value{Value::Kind::String, std::move(*s), {}};
    }
    // NIL is tested after strings and lists but before the atom fallback, which would otherwise
    // read it as an atom named NIL.
    if (wordAt(in, pos, "NIL")) {
        pos += 3;
        return Value{};
    }
    if (isDigit(c)) {
        std::size_t i = pos;
        auto n = parseNumber(in, i);
        if (!n)
            return n.error();
        // The digits are kept as text; parseNumber only validates them and finds their end, so
        // values above 4294967295 are still refused.
        Value v{Value::Kind::Number, std::string(in.substr(pos, i - pos)), {}};
        pos = i;
        return v;
    }
    // Anything else must be an atom or a flag; a failure is reported at pos as "value" rather than
    // in parseFlag's own wording.
    std::size_t i = pos;
    auto atom = parseFlag(in, i); // a bare atom, or a flag such as \Seen
    if (!atom)
        return want(in, pos, "value");
    Value v{Value::Kind::Atom, std::string(*atom), {}};
    pos = i;
    return v;
}

} // namespace

Result<Value> parseValue(std::string_view in, std::size_t& pos, const Limits& limits) {
    return parseValueAt(in, pos, limits, 0);
}

std::string describe(const ParseError& error) {
    const char* what = "";
    switch (error.kind) {
    case ParseErrorKind::Truncated:
        what = "ends early";
        break;
    case ParseErrorKind::Unexpected:
        what = "unexpected byte";
        break;
    case ParseErrorKind::NumberTooBig:
        what = "number too big";
        break;
    case ParseErrorKind::LiteralTooBig:
        what = "literal too big";
        break;
    case ParseErrorKind::LineTooLong:
        what = "line too long";
        break;
    case ParseErrorKind::ResponseTooBig:
        what = "response too big";
        break;
    case ParseErrorKind::TooDeep:
        what = "nested too deep";
        break;
    }
    // Example: Truncated at offset 12 wanting CRLF reads "ends early at offset 12 (wanted CRLF)".
    return std::string(what) + " at offset " + std::to_string(error.offset) + " (wanted " +
           error.expected + ")";
}

} // namespace qm::core::imap
