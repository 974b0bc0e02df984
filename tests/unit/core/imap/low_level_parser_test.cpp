/*
 * Table tests for the low-level IMAP token parsers: atoms, numbers, quoted strings, literals,
 * nstrings, astrings, flag lists and generic nested values. Each parser reads a string view from a
 * position passed by reference and advances it past the item on success. runTable drives every
 * parser the same way, starting at 0. It checks either the value and end position, or the error
 * kind and offset with the position left untouched. Limits caps literal size and nesting depth,
 * and some tables shrink it to make the caps easy to hit.
 */
#include "notifier/core/imap/low_level_parser.h"

#include <gtest/gtest.h>

namespace qm::core::imap {
namespace {

using K = ParseErrorKind;
using namespace std::string_literals;

// One row of a parser table: input, the expected item or failure, and where pos should end.
template <typename T>
struct Row {
    const char* name;
    std::string in;
    std::optional<T> value; // nullopt: a failure row
    std::size_t end = 0;    // success: pos after the item
    K kind = K::Unexpected; // failure: kind and offset
    // Byte index where the parser reports the error; it can lie well past the start, as when a
    // quoted string is cut short.
    std::size_t offset = 0;
};

// Parse is any callable taking (string_view, size_t&) and returning a result with ok(), error()
// and unary *. T(*result) builds the compared value, so a parser may return anything convertible
// to T.
template <typename T, typename Parse>
void runTable(const std::vector<Row<T>>& rows, Parse parse) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::size_t pos = 0;
        auto result = parse(std::string_view(row.in), pos);
        if (row.value) {
            // ASSERT in a helper returns from runTable, so rows after a failed one are not run.
            ASSERT_TRUE(result.ok()) << describe(result.error());
            EXPECT_EQ(T(*result), *row.value);
            EXPECT_EQ(pos, row.end);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, row.kind);
            EXPECT_EQ(result.error().offset, row.offset);
            EXPECT_EQ(pos, 0u) << "a failure consumes nothing";
        }
    }
}

TEST(LowLevelParser, Atoms) {
    // Here ']' ends an atom but '[' does not, so BODY[TEXT] yields BODY[TEXT and stops at 9. Empty
    // input is Truncated, while a bad first byte, control or eight-bit, is Unexpected.
    runTable<std::string>(
        {
            {"plain", "INBOX rest", "INBOX", 5},
            {"stops at bracket close", "READ-ONLY]", "READ-ONLY", 9},
            {"open bracket is an atom char", "BODY[TEXT]", "BODY[TEXT", 9},
            {"stops at paren", "abc)", "abc", 3},
            {"empty input", "", std::nullopt, 0, K::Truncated, 0},
            {"starts with paren", "(x", std::nullopt, 0, K::Unexpected, 0},
            {"starts with quote", "\"x\"", std::nullopt, 0, K::Unexpected, 0},
            {"control byte", "\x01x", std::nullopt, 0, K::Unexpected, 0},
            {"eight-bit byte", "\xd0\x9f", std::nullopt, 0, K::Unexpected, 0},
        },
        [](std::string_view in, std::size_t& pos) { return parseAtom(in, pos); });
}

TEST(LowLevelParser, Numbers) {
    // 4294967295 parses and stops at 10. One more, or a 23-digit run, fails as NumberTooBig at the
    // number's start instead of wrapping. Leading zeros are allowed: 007 gives 7 with pos at 3.
    runTable<std::uint32_t>(
        {
            {"zero", "0", 0u, 1},
            {"largest", "4294967295 x", 4294967295u, 10},
            {"leading zeros", "007)", 7u, 3},
            {"followed by >", "12>", 12u, 2},
            {"one too many", "4294967296", std::nullopt, 0, K::NumberTooBig, 0},
            {"far too many", "99999999999999999999999", std::nullopt, 0, K::NumberTooBig, 0},
            {"not a digit", "x1", std::nullopt, 0, K::Unexpected, 0},
            {"sign", "-1", std::nullopt, 0, K::Unexpected, 0},
            {"empty", "", std::nullopt, 0, K::Truncated, 0},
        },
        [](std::string_view in, std::size_t& pos) { return parseNumber(in, pos); });
    // Zero is refused however it is written, 000 included.
    runTable<std::uint32_t>(
        {
            {"one", "1", 1u, 1},
            {"zero is refused", "0", std::nullopt, 0, K::Unexpected, 0},
            {"zeros are refused", "000 ", std::nullopt, 0, K::Unexpected, 0},
        },
        [](std::string_view in, std::size_t& pos) { return parseNzNumber(in, pos); });
}

TEST(LowLevelParser, QuotedStrings) {
    // Only the escapes for a quote and a backslash are taken, so an unknown escape fails at the
    // byte after the backslash (3). CR, LF and NUL fail at their own offset, and a missing closing
    // quote fails at the end of input.
    runTable<std::string>(
        {
            {"plain", "\"Hello world\" x", "Hello world", 13},
            {"empty", "\"\"", "", 2},
            {"escaped quote and backslash", R"("a\"b\\c")", R"(a"b\c)", 9},
            {"utf-8 passes", "\"\xd0\x9f\xd1\x80\"", "\xd0\x9f\xd1\x80", 6},
            {"brackets and braces inside", "\"[x] {5}\"", "[x] {5}", 9},
            {"no closing quote", "\"abc", std::nullopt, 0, K::Truncated, 4},
            {"ends after backslash", "\"ab\\", std::nullopt, 0, K::Truncated, 4},
            {"unknown escape", R"("a\nb")", std::nullopt, 0, K::Unexpected, 3},
            {"line feed inside", "\"a\nb\"", std::nullopt, 0, K::Unexpected, 2},
            {"carriage return inside", "\"a\rb\"", std::nullopt, 0, K::Unexpected, 2},
            {"nul inside", "\"a\0b\""s, std::nullopt, 0, K::Unexpected, 2},
            {"not a quote", "abc", std::nullopt, 0, K::Unexpected, 0},
        },
        [](std::string_view in, std::size_t& pos) { return parseQuoted(in, pos); });
}

TEST(LowLevelParser, LiteralsAreBounded) {
    Limits limits;
    limits.maxLiteral = 8;
    // The end is header plus data: {5} CRLF hello ends at 3 + 2 + 5 = 10. A size over the limit
    // fails at offset 0, even one beyond 64 bits. Missing data is Truncated at the end of input, 8
    // here, and the '+' form fails at the '+', offset 2.
    runTable<std::string>(
        {
            {"plain", "{5}\r\nhello)", "hello", 10},
            {"empty", "{0}\r\n", "", 5},
            {"holds any bytes", "{4}\r\n\r\n\0\""s, "\r\n\0\""s, 9},
            {"at the limit", "{8}\r\n12345678", "12345678", 13},
            {"above the limit", "{9}\r\n123456789", std::nullopt, 0, K::LiteralTooBig, 0},
            {"huge size does not overflow", "{18446744073709551617}\r\n", std::nullopt, 0,
             K::LiteralTooBig, 0},
            {"fewer bytes than announced", "{5}\r\nhel", std::nullopt, 0, K::Truncated, 8},
            {"no size", "{}\r\n", std::nullopt, 0, K::Unexpected, 1},
            {"no CRLF", "{3}abc", std::nullopt, 0, K::Unexpected, 3},
            {"LF only", "{3}\nabc", std::nullopt, 0, K::Unexpected, 3},
            {"client's non-synchronising form", "{3+}\r\nabc", std::nullopt, 0, K::Unexpected, 2},
            {"ends after the size", "{3}", std::nullopt, 0, K::Truncated, 3},
        },
        [&](std::string_view in, std::size_t& pos) {
            // Rewraps the literal as an owned std::string so runTable can compare it; an error
            // passes through unchanged.
            auto r = parseLiteral(in, pos, limits);
            return r ? Result<std::string>(std::string(*r)) : Result<std::string>(r.error());
        });
}

TEST(LowLevelParser, NStringsAndAStrings) {
    const Limits limits;
    // NIL matches in any case, but only when no atom character follows, so NILS is refused. A bare
    // atom is not an nstring, and a broken literal keeps its own Truncated error at 5.
    runTable<std::optional<std::string>>(
        {
            {"NIL", "NIL)", std::optional<std::string>(), 3},
            {"nil in lower case", "nil ", std::optional<std::string>(), 3},
            {"quoted", "\"NIL\"", std::optional<std::string>("NIL"), 5},
            {"literal", "{2}\r\nab", std::optional<std::string>("ab"), 7},
            {"NIL followed by atom chars", "NILS", std::nullopt, 0, K::Unexpected, 0},
            {"atom", "abc", std::nullopt, 0, K::Unexpected, 0},
            {"bad literal keeps its own error", "{1}\r\n", std::nullopt, 0, K::Truncated, 5},
        },
        [&](std::string_view in, std::size_t& pos) {
            auto r = parseNString(in, pos, limits);
            // NIL becomes an empty optional, distinct from a present empty string.
            return r ? Result<std::optional<std::string>>(*r)
                     : Result<std::optional<std::string>>(r.error());
        });
    // Unlike parseAtom, the atom form of an astring takes ']' as ordinary: a]b c ends at 3.
    runTable<std::string>(
        {
            {"atom with closing bracket", "a]b c", "a]b", 3},
            {"quoted", "\"a b\"", "a b", 5},
            {"literal", "{1}\r\nx", "x", 6},
            {"paren", "(", std::nullopt, 0, K::Unexpected, 0},
        },
        [&](std::string_view in, std::size_t& pos) { return parseAString(in, pos, limits); });
}

TEST(LowLevelParser, FlagLists) {
    using Flags = std::vector<std::string>;
    // Flags are separated by exactly one space, so the second of two spaces fails at 7. A lone
    // backslash fails at the byte after it, 2, and a quoted flag fails at its quote, 1.
    runTable<Flags>(
        {
            {"system flags and a keyword", "(\\Seen \\Answered $Work) x",
             Flags{"\\Seen", "\\Answered", "$Work"}, 23},
            {"empty", "()", Flags{}, 2},
            {"any flag may be created", "(\\Deleted \\*)", Flags{"\\Deleted", "\\*"}, 13},
            {"recent", "(\\Recent)", Flags{"\\Recent"}, 9},
            {"unclosed", "(\\Seen", std::nullopt, 0, K::Truncated, 6},
            {"double space", "(\\Seen  \\Draft)", std::nullopt, 0, K::Unexpected, 7},
            {"backslash alone", "(\\)", std::nullopt, 0, K::Unexpected, 2},
            {"quoted flag", "(\"x\")", std::nullopt, 0, K::Unexpected, 1},
            {"no paren", "\\Seen", std::nullopt, 0, K::Unexpected, 0},
        },
        [](std::string_view in, std::size_t& pos) { return parseFlagList(in, pos); });
}

TEST(LowLevelParser, GenericValuesAreDepthBounded) {
    Limits limits;
    // With maxDepth 3, three nested lists parse, and a fourth opening paren, at offset 3, fails as
    // TooDeep.
    limits.maxDepth = 3;
    const Value text{Value::Kind::Atom, "TEXT", {}};
    const Value plain{Value::Kind::String, "PLAIN", {}};
    const Value number{Value::Kind::Number, "42", {}};
    // A default Value stands for NIL.
    const Value nil{};
    runTable<Value>(
        {
            {"flat list", "(TEXT \"PLAIN\" 42 NIL)",
             Value{Value::Kind::List, "", {text, plain, number, nil}}, 21},
            {"nested to the limit", "(((TEXT)))",
             Value{Value::Kind::List,
                   "",
                   {Value{Value::Kind::List, "", {Value{Value::Kind::List, "", {text}}}}}},
             10},
            {"empty list", "()", Value{Value::Kind::List, "", {}}, 2},
            {"lists back to back, as multipart parts come", "((TEXT)(TEXT) 42)",
             Value{Value::Kind::List,
                   "",
                   {Value{Value::Kind::List, "", {text}}, Value{Value::Kind::List, "", {text}},
                    number}},
             17},
            {"an atom right after a list", "((TEXT)TEXT)", std::nullopt, 0, K::Unexpected, 7},
            {"flag atom", "\\Seen", Value{Value::Kind::Atom, "\\Seen", {}}, 5},
            {"one level too deep", "((((TEXT))))", std::nullopt, 0, K::TooDeep, 3},
            {"unclosed", "(TEXT", std::nullopt, 0, K::Truncated, 5},
            {"number too big", "(4294967296)", std::nullopt, 0, K::NumberTooBig, 1},
            {"stray close", ")", std::nullopt, 0, K::Unexpected, 0},
        },
        [&](std::string_view in, std::size_t& pos) { return parseValue(in, pos, limits); });
}

TEST(LowLevelParser, DeepNestingDoesNotExhaustTheStack) {
    // With default limits, a million opening parens fail as TooDeep at offset maxDepth, the first
    // paren past the allowed depth.
    const std::string deep(1'000'000, '(');
    std::size_t pos = 0;
    const auto r = parseValue(deep, pos, Limits{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::TooDeep);
    EXPECT_EQ(r.error().offset, Limits{}.maxDepth);
}

} // namespace
} // namespace qm::core::imap
