#include "low_level_parser.h"

namespace qm::core::imap {
namespace {

ParseError Fail(ParseErrorKind kind, std::size_t offset, const char* expected) {
    return {kind, offset, expected};
}

// Truncated when the input ran out, Unexpected when a wrong byte stood there.
ParseError Want(std::string_view in, std::size_t at, const char* expected) {
    return Fail(at >= in.size() ? ParseErrorKind::Truncated : ParseErrorKind::Unexpected, at,
                expected);
}

bool IsAtomChar(unsigned char c) {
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

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t AtomEnd(std::string_view in, std::size_t pos, bool allowBracket) {
    while (pos < in.size() &&
           (IsAtomChar(static_cast<unsigned char>(in[pos])) || (allowBracket && in[pos] == ']')))
        ++pos;
    return pos;
}

} // namespace

bool WordAt(std::string_view in, std::size_t pos, std::string_view word) {
    if (in.size() - std::min(pos, in.size()) < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (Upper(in[pos + i]) != Upper(word[i]))
            return false;
    }
    const std::size_t after = pos + word.size();
    return after == in.size() || !IsAtomChar(static_cast<unsigned char>(in[after]));
}

Result<char> ParseChar(std::string_view in, std::size_t& pos, char c, const char* expected) {
    if (pos >= in.size() || in[pos] != c)
        return Want(in, pos, expected);
    ++pos;
    return c;
}

Result<std::string_view> ParseAtom(std::string_view in, std::size_t& pos) {
    const std::size_t end = AtomEnd(in, pos, false);
    if (end == pos)
        return Want(in, pos, "atom");
    const std::string_view atom = in.substr(pos, end - pos);
    pos = end;
    return atom;
}

Result<std::uint32_t> ParseNumber(std::string_view in, std::size_t& pos) {
    std::size_t i = pos;
    std::uint64_t n = 0;
    while (i < in.size() && IsDigit(in[i])) {
        n = n * 10 + static_cast<std::uint64_t>(in[i] - '0');
        if (n > 0xffffffffu)
            return Fail(ParseErrorKind::NumberTooBig, pos, "number up to 4294967295");
        ++i;
    }
    if (i == pos)
        return Want(in, pos, "number");
    pos = i;
    return static_cast<std::uint32_t>(n);
}

Result<std::uint32_t> ParseNzNumber(std::string_view in, std::size_t& pos) {
    std::size_t i = pos;
    auto n = ParseNumber(in, i);
    if (!n)
        return n;
    if (*n == 0)
        return Fail(ParseErrorKind::Unexpected, pos, "non-zero number");
    pos = i;
    return n;
}

Result<std::string> ParseQuoted(std::string_view in, std::size_t& pos) {
    if (pos >= in.size() || in[pos] != '"')
        return Want(in, pos, "\"");
    std::string out;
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
                return Fail(ParseErrorKind::Unexpected, i, "\\\" or \\\\");
            out += in[i];
        } else if (c == '\r' || c == '\n' || c == '\0') {
            return Fail(ParseErrorKind::Unexpected, i, "closing \"");
        } else {
            out += c;
        }
    }
    return Fail(ParseErrorKind::Truncated, in.size(), "closing \"");
}

Result<std::string_view> ParseLiteral(std::string_view in, std::size_t& pos, const Limits& limits) {
    std::size_t i = pos;
    if (!ParseChar(in, i, '{', "{"))
        return Want(in, pos, "{");
    const std::size_t digits = i;
    std::size_t size = 0;
    while (i < in.size() && IsDigit(in[i])) {
        size = size * 10 + static_cast<std::size_t>(in[i] - '0');
        if (size > limits.maxLiteral)
            return Fail(ParseErrorKind::LiteralTooBig, pos, "a smaller literal");
        ++i;
    }
    if (i == digits)
        return Want(in, i, "literal size");
    if (!ParseChar(in, i, '}', "}"))
        return Want(in, i, "}");
    if (!ParseChar(in, i, '\r', "CRLF"))
        return Want(in, i, "CRLF");
    if (!ParseChar(in, i, '\n', "CRLF"))
        return Want(in, i, "CRLF");
    if (in.size() - i < size)
        return Fail(ParseErrorKind::Truncated, in.size(), "literal bytes");
    const std::string_view data = in.substr(i, size);
    pos = i + size;
    return data;
}

Result<std::string> ParseString(std::string_view in, std::size_t& pos, const Limits& limits) {
    if (pos < in.size() && in[pos] == '{') {
        auto literal = ParseLiteral(in, pos, limits);
        if (!literal)
            return literal.error();
        return std::string(*literal);
    }
    if (pos < in.size() && in[pos] == '"')
        return ParseQuoted(in, pos);
    return Want(in, pos, "string");
}

Result<std::optional<std::string>> ParseNString(std::string_view in, std::size_t& pos,
                                                const Limits& limits) {
    if (WordAt(in, pos, "NIL")) {
        pos += 3;
        return std::optional<std::string>();
    }
    if (pos >= in.size() || (in[pos] != '"' && in[pos] != '{'))
        return Want(in, pos, "string or NIL");
    auto s = ParseString(in, pos, limits);
    if (!s)
        return s.error();
    return std::optional<std::string>(std::move(*s));
}

Result<std::string> ParseAString(std::string_view in, std::size_t& pos, const Limits& limits) {
    if (pos < in.size() && (in[pos] == '"' || in[pos] == '{'))
        return ParseString(in, pos, limits);
    const std::size_t end = AtomEnd(in, pos, true);
    if (end == pos)
        return Want(in, pos, "astring");
    std::string out(in.substr(pos, end - pos));
    pos = end;
    return out;
}

Result<std::string_view> ParseFlag(std::string_view in, std::size_t& pos) {
    if (pos < in.size() && in[pos] == '\\') {
        if (pos + 1 < in.size() && in[pos + 1] == '*') {
            pos += 2;
            return in.substr(pos - 2, 2);
        }
        std::size_t i = pos + 1;
        if (!ParseAtom(in, i))
            return Want(in, pos + 1, "flag name");
        const std::string_view flag = in.substr(pos, i - pos);
        pos = i;
        return flag;
    }
    std::size_t i = pos;
    auto atom = ParseAtom(in, i);
    if (!atom)
        return Want(in, pos, "flag");
    pos = i;
    return atom;
}

Result<std::vector<std::string>> ParseFlagList(std::string_view in, std::size_t& pos) {
    std::size_t i = pos;
    if (!ParseChar(in, i, '(', "("))
        return Want(in, pos, "(");
    std::vector<std::string> flags;
    if (i < in.size() && in[i] == ')') {
        pos = i + 1;
        return flags;
    }
    for (;;) {
        auto flag = ParseFlag(in, i);
        if (!flag)
            return flag.error();
        flags.emplace_back(*flag);
        if (i < in.size() && in[i] == ')') {
            pos = i + 1;
            return flags;
        }
        if (!ParseChar(in, i, ' ', "SP or )"))
            return Want(in, i, "SP or )");
    }
}

namespace {

Result<Value> ParseValueAt(std::string_view in, std::size_t& pos, const Limits& limits,
                           std::size_t depth) {
    if (pos >= in.size())
        return Want(in, pos, "value");
    const char c = in[pos];
    if (c == '(') {
        if (depth >= limits.maxDepth)
            return Fail(ParseErrorKind::TooDeep, pos, "less nesting");
        std::size_t i = pos + 1;
        Value list;
        list.kind = Value::Kind::List;
        if (i < in.size() && in[i] == ')') {
            pos = i + 1;
            return list;
        }
        for (;;) {
            auto item = ParseValueAt(in, i, limits, depth + 1);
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
            if (!ParseChar(in, i, ' ', "SP or )"))
                return Want(in, i, "SP or )");
        }
    }
    if (c == '"' || c == '{') {
        auto s = ParseString(in, pos, limits);
        if (!s)
            return s.error();
        return Value{Value::Kind::String, std::move(*s), {}};
    }
    if (WordAt(in, pos, "NIL")) {
        pos += 3;
        return Value{};
    }
    if (IsDigit(c)) {
        std::size_t i = pos;
        auto n = ParseNumber(in, i);
        if (!n)
            return n.error();
        Value v{Value::Kind::Number, std::string(in.substr(pos, i - pos)), {}};
        pos = i;
        return v;
    }
    std::size_t i = pos;
    auto atom = ParseFlag(in, i); // a bare atom, or a flag such as \Seen
    if (!atom)
        return Want(in, pos, "value");
    Value v{Value::Kind::Atom, std::string(*atom), {}};
    pos = i;
    return v;
}

} // namespace

Result<Value> ParseValue(std::string_view in, std::size_t& pos, const Limits& limits) {
    return ParseValueAt(in, pos, limits, 0);
}

std::string Describe(const ParseError& error) {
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
    return std::string(what) + " at offset " + std::to_string(error.offset) + " (wanted " +
           error.expected + ")";
}

} // namespace qm::core::imap
