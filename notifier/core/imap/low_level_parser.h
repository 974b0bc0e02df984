#pragma once

#include "framing.h"
#include "result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The pieces of the IMAP grammar (RFC 3501, section 9) that the responses we read are made of.
// Each parser reads one item of `in` at `pos`. On success `pos` moves past the item; on failure
// `pos` stays where it was and the error tells the offset and what was wanted there.
namespace qm::core::imap {

// Any item of a parenthesised list, for data we keep without interpreting (BODYSTRUCTURE).
struct Value {
    enum class Kind { Nil, Atom, Number, String, List };
    Kind kind = Kind::Nil;
    std::string text;         // atom, string bytes, or the digits of a number
    std::vector<Value> items; // List
    friend bool operator==(const Value&, const Value&) = default;
};

// 1*ATOM-CHAR: any byte above space and below DEL except ( ) { % * " \ ].
Result<std::string_view> parseAtom(std::string_view in, std::size_t& pos);

// number: 1*DIGIT up to 4294967295. nz-number: the same without 0.
Result<std::uint32_t> parseNumber(std::string_view in, std::size_t& pos);
Result<std::uint32_t> parseNzNumber(std::string_view in, std::size_t& pos);

// quoted: DQUOTE *(char | \" | \\) DQUOTE. Bytes above 127 are let through (servers send
// UTF-8); CR, LF and NUL are not.
Result<std::string> parseQuoted(std::string_view in, std::size_t& pos);

// literal: "{" number "}" CRLF and that many bytes, at most limits.maxLiteral.
Result<std::string_view> parseLiteral(std::string_view in, std::size_t& pos, const Limits& limits);

// string: quoted or literal.
Result<std::string> parseString(std::string_view in, std::size_t& pos, const Limits& limits);

// nstring: string or NIL (nullopt).
Result<std::optional<std::string>> parseNString(std::string_view in, std::size_t& pos,
                                                const Limits& limits);

// astring: 1*ASTRING-CHAR (atom chars and "]") or string.
Result<std::string> parseAString(std::string_view in, std::size_t& pos, const Limits& limits);

// flag: "\" atom, "\*", or a keyword atom.
Result<std::string_view> parseFlag(std::string_view in, std::size_t& pos);

// "(" [flag *(SP flag)] ")"
Result<std::vector<std::string>> parseFlagList(std::string_view in, std::size_t& pos);

// NIL, a number, an atom (or \flag), a string, or "(" [value *(SP value)] ")" nested at most
// limits.maxDepth deep.
Result<Value> parseValue(std::string_view in, std::size_t& pos, const Limits& limits);

// The byte c at pos.
Result<char> parseChar(std::string_view in, std::size_t& pos, char c, const char* expected);

// Whether the word at pos, up to a byte that cannot be in an atom, is `word` in any case.
bool wordAt(std::string_view in, std::size_t pos, std::string_view word);

} // namespace qm::core::imap
