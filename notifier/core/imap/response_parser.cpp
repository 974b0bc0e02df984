/*
 * Turns one framed response, ending in CRLF, into a Response. parseResponse strips that CRLF to
 * find end, picks continuation, untagged or tagged by the first byte, and requires each branch to
 * stop exactly at end. Untagged lines go through parseUntagged, which reads the numbered form, a
 * status word, or a named data kind; status lines of both kinds share parseRespText for the
 * optional bracketed code and the text after it. Data kinds not interpreted here keep only their
 * name, and their bytes up to end are skipped.
 */
#include "response_parser.h"

#include "low_level_parser.h"

#include <algorithm>

namespace qm::core::imap {
namespace {

ParseError want(std::string_view in, std::size_t at, const char* expected) {
    return {at >= in.size() ? ParseErrorKind::Truncated : ParseErrorKind::Unexpected, at, expected};
}

bool isCharAt(std::string_view in, std::size_t pos, char c) {
    return pos < in.size() && in[pos] == c;
}

// ASTRING-CHAR except "+": atom chars and "]".
bool isTagChar(char c) {
    // The same bytes as an atom character, except that ']' is allowed and '+' is not, so a line
    // starting with '+' is never read as a tag.
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && c != '+' && c != '(' && c != ')' && c != '{' && c != '%' &&
           c != '*' && c != '"' && c != '\\';
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The text up to the final CRLF: no CR, LF or NUL of its own. `end` is where the CRLF starts.
Result<std::string> parseText(std::string_view in, std::size_t& pos, std::size_t end) {
    // Searches only up to end, the start of the final CRLF; a CR, LF or NUL before it fails with
    // its own offset.
    const auto bad = std::find_if(in.begin() + static_cast<std::ptrdiff_t>(pos),
                                  in.begin() + static_cast<std::ptrdiff_t>(end),
                                  [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    if (bad != in.begin() + static_cast<std::ptrdiff_t>(end))
        return ParseError{ParseErrorKind::Unexpected, static_cast<std::size_t>(bad - in.begin()),
                          "text up to CRLF"};
    std::string text(in.substr(pos, end - pos));
    pos = end;
    return text;
}

std::optional<Status> statusWord(std::string_view in, std::size_t pos, bool untagged,
                                 std::size_t& length) {
    // The untaggedOnly flag keeps PREAUTH and BYE out of tagged responses, and wordAt keeps OK
    // from matching a longer word such as OKAY.
    static constexpr struct {
        std::string_view word;
        Status status;
        bool untaggedOnly;
    } words[] = {{"OK", Status::Ok, false},
                 {"NO", Status::No, false},
                 {"BAD", Status::Bad, false},
                 {"PREAUTH", Status::Preauth, true},
                 {"BYE", Status::Bye, true}};
    for (const auto& w : words) {
        if ((untagged || !w.untaggedOnly) && wordAt(in, pos, w.word)) {
            length = w.word.size();
            return w.status;
        }
    }
    return std::nullopt;
}

// resp-text after the status word: [SP ["[" code "]" [SP]] text]. A missing text is let
// through, since some servers end a status line right after the word or the code.
Result<StatusResponse> parseRespText(std::string_view in, std::size_t& pos, std::size_t end,
                                     Status status) {
    StatusResponse r;
    r.status = status;
    std::size_t i = pos;
    // A status word followed directly by the final CRLF yields empty text and no code.
    if (i == end) {
        pos = i;
        return r;
    }
    if (!parseChar(in, i, ' ', "SP"))
        return want(in, i, "SP");
    if (isCharAt(in, i, '[')) {
        ++i;
        auto name = parseAtom(in, i);
        if (!name)
            return name.error();
        ResponseCode code;
        code.name = upper(*name);
        std::size_t textStart = i;
        // The code text runs to the first ']' or line break, so it can never contain ']'; with no
        // space after the name the code has no text.
        if (isCharAt(in, i, ' ')) {
            textStart = ++i;
            while (i < end && in[i] != ']' && in[i] != '\r' && in[i] != '\n' && in[i] != '\0')
                ++i;
            code.text = std::string(in.substr(textStart, i - textStart));
        }
        if (!parseChar(in, i, ']', "]"))
            return want(in, i, "] of a response code");
        // Only these three codes get a number, which must be non-zero and fill the whole code
        // text: [UIDNEXT 42] gives 42, while [UIDNEXT 42x] fails at the x, its offset shifted by
        // textStart so it points into the line.
        if (code.name == "UIDVALIDITY" || code.name == "UIDNEXT" || code.name == "UNSEEN") {
            std::size_t n = 0;
            auto number = parseNzNumber(code.text, n);
            if (!number)
                return ParseError{number.error().kind, textStart + number.error().offset,
                                  "a number in the response code"};
            if (n != code.text.size())
                return ParseError{ParseErrorKind::Unexpected, textStart + n, "]"};
            code.number = *number;
        }
        r.code = std::move(code);
        // A space after the code is needed only when text follows, so [READ-ONLY] right before
        // CRLF is accepted.
        if (i < end && !parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP after a response code");
    }
    auto text = parseText(in, i, end);
    if (!text)
        return text.error();
    r.text = std::move(*text);
    pos = i;
    return r;
}

Result<Response> parseUntagged(std::string_view in, std::size_t& pos, std::size_t end,
                               const Limits& limits) {
    Response r;
    r.kind = Response::Kind::Untagged;
    std::size_t i = pos;

    // A leading digit selects the "* n NAME" form; otherwise the line starts with a status word or
    // a data name.
    if (i < in.size() && in[i] >= '0' && in[i] <= '9') {
        auto number = parseNumber(in, i);
        if (!number)
            return number.error();
        if (!parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP after a message number");
        auto name = parseAtom(in, i);
        if (!name)
            return name.error();
        const std::string word = upper(*name);
        if (word == "EXISTS" || word == "RECENT" || word == "EXPUNGE") {
            r.body = MessageCount{word == "EXISTS"   ? MessageCount::What::Exists
                                  : word == "RECENT" ? MessageCount::What::Recent
                                                     : MessageCount::What::Expunge,
                                  *number};
        } else if (word == "FETCH") {
            // FETCH needs a non-zero sequence number, while EXISTS, RECENT and EXPUNGE accept any
            // number, 0 included, as in "* 0 EXISTS".
            if (*number == 0)
                return ParseError{ParseErrorKind::Unexpected, pos, "non-zero message number"};
            if (!parseChar(in, i, ' ', "SP"))
                return want(in, i, "SP after FETCH");
            auto data = parseMessageAttributes(in, i, limits);
            if (!data)
                return data.error();
            data->sequence = *number;
            r.body = std::move(*data);
        } else {
            r.body = OtherData{word};
            // Numbered data of any other name keeps only that name, and the rest of its line is
            // skipped without being checked.
            i = end;
        }
        pos = i;
        return r;
    }

    std::size_t length = 0;
    // Status words are tried before atoms, so "* OK ..." becomes a status response rather than
    // data named OK.
    if (const auto status = statusWord(in, i, true, length)) {
        i += length;
        auto text = parseRespText(in, i, end, *status);
        if (!text)
            return text.error();
        r.body = std::move(*text);
        pos = i;
        return r;
    }
    auto name = parseAtom(in, i);
    if (!name)
        return name.error();
    const std::string word = upper(*name);
    if (word == "FLAGS") {
        if (!parseChar(in, i, ' ', "SP"))
            return want(in, i, "SP after FLAGS");
        auto flags = parseFlagList(in, i);
        if (!flags)
            return flags.error();
        r.body = FlagsData{std::move(*flags)};
    } else if (word == "SEARCH") {
        SearchResult result;
        // A trailing space before CRLF is let through; some servers send one.
        while (isCharAt(in, i, ' ') && i + 1 < end) {
            ++i;
            auto n = parseNzNumber(in, i);
            if (!n)
                return n.error();
            result.numbers.push_back(*n);
        }
        if (isCharAt(in, i, ' ') && i + 1 == end)
            ++i;
        r.body = std::move(result);
    } else if (word == "CAPABILITY") {
        CapabilityData result;
        while (isCharAt(in, i, ' ') && i + 1 < end) {
            ++i;
            auto atom = parseAtom(in, i);
            if (!atom)
                return atom.error();
            // Names are upper-cased here, which hasIdle relies on when it compares against "IDLE".
            result.names.push_back(upper(*atom));
        }
        if (isCharAt(in, i, ' ') && i + 1 == end)
            ++i;
        r.body = std::move(result);
    } else {
        r.body = OtherData{word};
        i = end;
    }
    pos = i;
    return r;
}

} // namespace

Result<Response> parseResponse(std::string_view in, const Limits& limits) {
    // Everything below works on the bytes before end, which is where this final CRLF starts.
    if (in.size() < 2 || in.substr(in.size() - 2) != "\r\n")
        return ParseError{ParseErrorKind::Truncated, in.size(), "CRLF at the end"};
    const std::size_t end = in.size() - 2;
    std::size_t pos = 0;
    Response r;

    if (isCharAt(in, 0, '+')) {
        pos = 1;
        // A bare "+" before CRLF is a continuation with empty text; otherwise a space must follow
        // it.
        if (pos < end && !parseChar(in, pos, ' ', "SP"))
            return want(in, pos, "SP after +");
        auto text = parseText(in, pos, end);
        if (!text)
            return text.error();
        r.kind = Response::Kind::Continuation;
        r.body = ContinuationRequest{std::move(*text)};
    } else if (isCharAt(in, 0, '*')) {
        pos = 1;
        if (!parseChar(in, pos, ' ', "SP"))
            return want(in, pos, "SP after *");
        auto untagged = parseUntagged(in, pos, end, limits);
        if (!untagged)
            return untagged.error();
        r = std::move(*untagged);
    } else {
        // tag: 1*<ASTRING-CHAR except "+">
        while (pos < end && isTagChar(in[pos]))
            ++pos;
        if (pos == 0)
            return want(in, 0, "tag, * or +");
        r.kind = Response::Kind::Tagged;
        r.tag = std::string(in.substr(0, pos));
        if (!parseChar(in, pos, ' ', "SP"))
            return want(in, pos, "SP after the tag");
        std::size_t length = 0;
        const auto status = statusWord(in, pos, false, length);
        if (!status)
            return want(in, pos, "OK, NO or BAD");
        pos += length;
        auto text = parseRespText(in, pos, end, *status);
        if (!text)
            return text.error();
        r.body = std::move(*text);
    }
    // Leftover bytes after the parsed form fail here: "* FLAGS (\Seen) x" stops after ')' and is
    // refused as wanting CRLF.
    if (pos != end)
        return ParseError{ParseErrorKind::Unexpected, pos, "CRLF"};
    return r;
}

} // namespace qm::core::imap
