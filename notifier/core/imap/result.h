#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace qm::core::imap {

enum class ParseErrorKind {
    Truncated,      // the input ends inside an item
    Unexpected,     // a byte that does not fit the grammar here
    NumberTooBig,   // a number above 4294967295
    LiteralTooBig,  // a literal above the limit
    LineTooLong,    // a line (literals aside) above the limit
    ResponseTooBig, // a response with its literals above the limit
    TooDeep,        // parentheses nested beyond the limit
};

// Where a parser stopped and what it wanted there. `expected` is a short static text.
struct ParseError {
    ParseErrorKind kind = ParseErrorKind::Unexpected;
    std::size_t offset = 0;
    const char* expected = "";
};

std::string describe(const ParseError& error);

// A value or the reason there is none.
template <typename T, typename E = ParseError>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

} // namespace qm::core::imap
