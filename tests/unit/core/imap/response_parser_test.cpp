/*
 * Tests parseResponse, which turns one CRLF-terminated server line into a Response: tagged,
 * untagged or continuation. The body is a status, a message count, a search result, flags,
 * capabilities, fetch data or an opaque named item. Small builders assemble the expected
 * Responses, and each success table compares the whole parsed Response for equality. The last
 * table runs under tight limits and pins down the error kind and the byte offset, counted from the
 * start of the line, for lines that must be refused.
 */
#include "notifier/core/imap/response_parser.h"

#include <gtest/gtest.h>

namespace qm::core::imap {
namespace {

using K = ParseErrorKind;
using namespace std::string_literals;

// Numeric codes such as UIDVALIDITY, UIDNEXT and UNSEEN carry both the raw argument text and its
// value. Other codes leave number empty, so PERMANENTFLAGS keeps its list only as text.
ResponseCode code(std::string name, std::string text = "",
                  std::optional<std::uint32_t> number = std::nullopt) {
    return {std::move(name), std::move(text), number};
}

Response tagged(std::string tag, Status status, std::optional<ResponseCode> code,
                std::string text) {
    return {Response::Kind::Tagged, std::move(tag),
            StatusResponse{status, std::move(code), std::move(text)}};
}

// Accepts any alternative of the body variant; untagged responses always have an empty tag.
Response untagged(decltype(Response::body) body) {
    return {Response::Kind::Untagged, "", std::move(body)};
}

Response untaggedStatus(Status status, std::optional<ResponseCode> code, std::string text) {
    return untagged(StatusResponse{status, std::move(code), std::move(text)});
}

// Every address in these inputs has NIL in its second position, so only the first, third and
// fourth fields vary.
Address addr(std::optional<std::string> name, std::string mailbox, std::string host) {
    return {std::move(name), std::nullopt, std::move(mailbox), std::move(host)};
}

Response fetch(FetchData data) {
    return untagged(std::move(data));
}

struct Row {
    const char* name;
    std::string in;
    Response expected;
};

// Status words match in any case, a tag may contain ']', and PREAUTH is accepted untagged. Missing
// text after the status or code yields an empty string, and eight-bit text passes through
// unchanged.
TEST(ResponseParser, StatusAndContinuationResponses) {
    const Row rows[] = {
        {"dovecot greeting",
         "* OK [CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN] Dovecot (Debian) ready.\r\n",
         untaggedStatus(Status::Ok, code("CAPABILITY", "IMAP4rev1 LITERAL+ AUTH=PLAIN"),
                        "Dovecot (Debian) ready.")},
        {"preauth greeting", "* PREAUTH welcome\r\n",
         untaggedStatus(Status::Preauth, std::nullopt, "welcome")},
        {"bye", "* BYE Logging out\r\n", untaggedStatus(Status::Bye, std::nullopt, "Logging out")},
        {"tagged ok with code", "a3 OK [READ-ONLY] Examine completed (0.009 secs).\r\n",
         tagged("a3", Status::Ok, code("READ-ONLY"), "Examine completed (0.009 secs).")},
        {"tagged no", "a1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n",
         tagged("a1", Status::No, code("AUTHENTICATIONFAILED"), "Authentication failed.")},
        {"tagged bad, lower case", "x.1 bad Error in IMAP command\r\n",
         tagged("x.1", Status::Bad, std::nullopt, "Error in IMAP command")},
        {"tag with closing bracket", "a]1 OK done\r\n",
         tagged("a]1", Status::Ok, std::nullopt, "done")},
        {"status word alone", "a2 OK\r\n", tagged("a2", Status::Ok, std::nullopt, "")},
        {"code without text", "a2 OK [READ-ONLY]\r\n",
         tagged("a2", Status::Ok, code("READ-ONLY"), "")},
        {"uidvalidity", "* OK [UIDVALIDITY 1797332618] UIDs valid\r\n",
         untaggedStatus(Status::Ok, code("UIDVALIDITY", "1797332618", 1797332618u), "UIDs valid")},
        {"uidnext", "* OK [UIDNEXT 4] Predicted next UID\r\n",
         untaggedStatus(Status::Ok, code("UIDNEXT", "4", 4u), "Predicted next UID")},
        {"unseen", "* OK [UNSEEN 2] First unseen.\r\n",
         untaggedStatus(Status::Ok, code("UNSEEN", "2", 2u), "First unseen.")},
        {"permanentflags", "* OK [PERMANENTFLAGS (\\Seen \\*)] Limited\r\n",
         untaggedStatus(Status::Ok, code("PERMANENTFLAGS", "(\\Seen \\*)"), "Limited")},
        {"text in utf-8", "* OK \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n",
         untaggedStatus(Status::Ok, std::nullopt,
                        "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82")},
        {"continuation",
         "+ Ready for literal\r\n",
         {Response::Kind::Continuation, "", ContinuationRequest{"Ready for literal"}}},
        {"bare continuation", "+\r\n", {Response::Kind::Continuation, "", ContinuationRequest{""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = parseResponse(row.in, Limits{});
        // Stops at the first row that fails to parse and prints the parser's own error
        // description.
        ASSERT_TRUE(r.ok()) << describe(r.error());
        EXPECT_EQ(*r, row.expected);
    }
}

// SEARCH keeps the server's order and tolerates a trailing space, and capability names are
// upper-cased. Unknown data, numbered or not, keeps only its name, yet its arguments, literal
// included, must still parse for the line to succeed.
TEST(ResponseParser, MailboxData) {
    const Row rows[] = {
        {"exists", "* 3 EXISTS\r\n", untagged(MessageCount{MessageCount::What::Exists, 3})},
        {"recent zero", "* 0 RECENT\r\n", untagged(MessageCount{MessageCount::What::Recent, 0})},
        {"expunge", "* 7 EXPUNGE\r\n", untagged(MessageCount{MessageCount::What::Expunge, 7})},
        {"search in the server's order", "* SEARCH 882 2 84\r\n",
         untagged(SearchResult{{882, 2, 84}})},
        {"empty search", "* SEARCH\r\n", untagged(SearchResult{})},
        {"search with a trailing space", "* SEARCH 5 \r\n", untagged(SearchResult{{5}})},
        {"flags", "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Work)\r\n",
         untagged(
             FlagsData{{"\\Answered", "\\Flagged", "\\Deleted", "\\Seen", "\\Draft", "$Work"}})},
        {"capability names upper-cased", "* CAPABILITY IMAP4rev1 idle AUTH=PLAIN LITERAL+\r\n",
         untagged(CapabilityData{{"IMAP4REV1", "IDLE", "AUTH=PLAIN", "LITERAL+"}})},
        {"capability without names", "* CAPABILITY\r\n", untagged(CapabilityData{})},
        {"other data with a literal", "* ID (\"name\" {7}\r\nDovecot)\r\n",
         untagged(OtherData{"ID"})},
        {"numbered data we do not use", "* 5 XFOO (bar)\r\n", untagged(OtherData{"XFOO"})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = parseResponse(row.in, Limits{});
        ASSERT_TRUE(r.ok()) << describe(r.error());
        EXPECT_EQ(*r, row.expected);
    }
}

TEST(ResponseParser, FetchData) {
    FetchData dovecot;
    dovecot.sequence = 1;
    dovecot.uid = 1;
    dovecot.flags = {{"\\Seen", "\\Recent"}};
    // INTERNALDATE keeps the quoted text exactly as sent.
    dovecot.internalDate = "15-Dec-2026 11:03:38 +0000";
    // Envelope fields follow their order on the wire. NIL address lists become empty vectors, and
    // the two trailing NIL strings become nullopt.
    dovecot.envelope = Envelope{"Mon, 13 Nov 2023 10:00:00 +0000",
                                "seen one",
                                {addr("Bob", "bob", "example.org")},
                                {addr("Bob", "bob", "example.org")},
                                {addr("Bob", "bob", "example.org")},
                                {},
                                {},
                                {},
                                std::nullopt,
                                std::nullopt};
    // A section holds the name inside the brackets, the origin from <n> and its bytes:
    // BODY[TEXT]<0> {3} hel gives TEXT, 0, hel.
    dovecot.sections = {{"TEXT", 0u, "hel"}};

    FetchData headers;
    headers.sequence = 12;
    // 4000000000 exceeds the signed 32-bit range but fits the unsigned one.
    headers.uid = 4000000000u;
    headers.size = 2048;
    // The section name is kept verbatim, header list included. NIL bytes give nullopt while the
    // origin 100 is still recorded.
    headers.sections = {
        {"HEADER.FIELDS (DATE FROM SUBJECT)", std::nullopt, "Subject: \xd0\x9f\r\n\r\n"},
        {"1.2", 100u, std::nullopt}};

    FetchData structure;
    structure.sequence = 2;
    structure.uid = 9;
    // BODYSTRUCTURE stays a generic Value tree: quoted words become String values, NIL a default
    // Value, and numbers keep their digits as text.
    structure.bodyStructure =
        Value{Value::Kind::List,
              "",
              {Value{Value::Kind::String, "TEXT", {}}, Value{Value::Kind::String, "PLAIN", {}},
               Value{Value::Kind::List,
                     "",
                     {Value{Value::Kind::String, "CHARSET", {}},
                      Value{Value::Kind::String, "koi8-r", {}}}},
               Value{}, Value{}, Value{Value::Kind::String, "8BIT", {}},
               Value{Value::Kind::Number, "31", {}}, Value{Value::Kind::Number, "2", {}}}};

    FetchData groupAndLiteral;
    groupAndLiteral.sequence = 3;
    // The subject arrives as an 8-byte literal, the encoded-word name stays undecoded, and
    // addresses with no space between them still split. Addresses with a NIL host, or all NIL, are
    // kept as given.
    groupAndLiteral.envelope =
        Envelope{std::nullopt,
                 "\xd0\xa2\xd0\xb5\xd0\xbc\xd0\xb0",
                 {addr(std::nullopt, "a", "x.org"), addr("=?utf-8?B?0JA=?=", "b", "y.org")},
                 {},
                 {},
                 {Address{std::nullopt, std::nullopt, "undisclosed", std::nullopt},
                  Address{std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
                 {},
                 {},
                 "<p@x>",
                 "<m@x>"};

    FetchData flagsOnly;
    flagsOnly.sequence = 4;
    // An empty vector records FLAGS () and differs from having no FLAGS item at all; MODSEQ and
    // X-GM-LABELS are skipped.
    flagsOnly.flags = std::vector<std::string>{};

    FetchData whole;
    whole.sequence = 5;
    // RFC822 maps to the section with an empty name and RFC822.HEADER to HEADER, both matched in
    // any case.
    whole.sections = {{"", std::nullopt, "ab"}, {"HEADER", std::nullopt, std::nullopt}};

    const Row rows[] = {
        {"as dovecot sends it",
         "* 1 FETCH (UID 1 FLAGS (\\Seen \\Recent) INTERNALDATE \"15-Dec-2026 11:03:38 +0000\" "
         "ENVELOPE (\"Mon, 13 Nov 2023 10:00:00 +0000\" \"seen one\" ((\"Bob\" NIL \"bob\" "
         "\"example.org\")) ((\"Bob\" NIL \"bob\" \"example.org\")) ((\"Bob\" NIL \"bob\" "
         "\"example.org\")) NIL NIL NIL NIL NIL) BODY[TEXT]<0> {3}\r\nhel)\r\n",
         fetch(dovecot)},
        {"header fields, a partial NIL section and a large uid",
         "* 12 FETCH (UID 4000000000 RFC822.SIZE 2048 BODY[HEADER.FIELDS (DATE FROM SUBJECT)] "
         "{15}\r\nSubject: \xd0\x9f\r\n\r\n BODY[1.2]<100> NIL)\r\n",
         fetch(headers)},
        {"body structure",
         "* 2 FETCH (UID 9 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"koi8-r\") NIL NIL "
         "\"8BIT\" 31 2))\r\n",
         fetch(structure)},
        {"addresses without spaces, a group and a literal subject",
         "* 3 FETCH (ENVELOPE (NIL {8}\r\n\xd0\xa2\xd0\xb5\xd0\xbc\xd0\xb0 ((NIL NIL \"a\" "
         "\"x.org\")(\"=?utf-8?B?0JA=?=\" NIL \"b\" \"y.org\")) NIL NIL ((NIL NIL "
         "\"undisclosed\" NIL) (NIL NIL NIL NIL)) NIL NIL \"<p@x>\" \"<m@x>\"))\r\n",
         fetch(groupAndLiteral)},
        {"empty flags and an attribute we skip",
         "* 4 FETCH (MODSEQ (12345) FLAGS () X-GM-LABELS (\"\\\\Inbox\"))\r\n", fetch(flagsOnly)},
        {"rfc822 forms in lower case", "* 5 fetch (rfc822 {2}\r\nab rfc822.header NIL)\r\n",
         fetch(whole)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = parseResponse(row.in, Limits{});
        ASSERT_TRUE(r.ok()) << describe(r.error());
        EXPECT_EQ(*r, row.expected);
    }
}

TEST(ResponseParser, RefusesMalformedResponsesAndSaysWhere) {
    // Limits of 4 make a 5-byte literal and a five-level structure fail.
    Limits small;
    small.maxLiteral = 4;
    small.maxDepth = 4;
    // Offsets point at the first byte that breaks the grammar. In UIDVALIDITY 12x it is 20, the x
    // after the digits, and a literal over the limit is reported at its brace, 18. With maxDepth 4
    // the fifth opening paren of the structure, at 29, is too deep, and a line without CRLF is
    // Truncated at its length, 10.
    const struct {
        const char* name;
        std::string in;
        K kind;
        std::size_t offset;
    } rows[] = {
        {"no CRLF", "* 3 EXISTS", K::Truncated, 10},
        {"smtp greeting", "220 mail.example.org ESMTP Postfix\r\n", K::Unexpected, 4},
        {"ssh greeting", "SSH-2.0-OpenSSH_9.2p1 Debian\r\n", K::Unexpected, 22},
        {"http answer", "HTTP/1.1 400 Bad Request\r\n", K::Unexpected, 9},
        {"empty line", "\r\n", K::Unexpected, 0},
        {"star without space", "*OK\r\n", K::Unexpected, 1},
        {"tagged preauth", "a1 PREAUTH x\r\n", K::Unexpected, 3},
        {"uidvalidity not a number", "* OK [UIDVALIDITY abc] x\r\n", K::Unexpected, 18},
        {"uidvalidity zero", "* OK [UIDVALIDITY 0] x\r\n", K::Unexpected, 18},
        {"uidvalidity with a tail", "* OK [UIDVALIDITY 12x] x\r\n", K::Unexpected, 20},
        {"uidvalidity too big", "* OK [UIDVALIDITY 4294967296] x\r\n", K::NumberTooBig, 18},
        {"unclosed code", "* OK [ALERT x\r\n", K::Unexpected, 13},
        {"nul in text", "* OK a\0b\r\n"s, K::Unexpected, 6},
        {"bare CR in text", "* OK a\rb\r\n", K::Unexpected, 6},
        {"fetch of message 0", "* 0 FETCH (UID 1)\r\n", K::Unexpected, 2},
        {"uid 0", "* 1 FETCH (UID 0)\r\n", K::Unexpected, 15},
        {"unclosed fetch", "* 1 FETCH (UID 5\r\n", K::Unexpected, 16},
        {"garbage after fetch", "* 1 FETCH (UID 5) x\r\n", K::Unexpected, 17},
        {"section without bytes", "* 1 FETCH (BODY[TEXT])\r\n", K::Unexpected, 21},
        {"unclosed section", "* 1 FETCH (BODY[TEXT NIL)\r\n", K::Unexpected, 21},
        {"literal above the limit", "* 1 FETCH (BODY[] {5}\r\nhello)\r\n", K::LiteralTooBig, 18},
        {"literal shorter than its size", "* 1 FETCH (BODY[] {4}\r\nab\r\n", K::Truncated, 27},
        {"structure too deep", "* 1 FETCH (BODYSTRUCTURE (((((\"x\"))))))\r\n", K::TooDeep, 29},
        {"envelope missing a field", "* 1 FETCH (ENVELOPE (NIL NIL NIL))\r\n", K::Unexpected, 32},
        {"address of three parts",
         "* 1 FETCH (ENVELOPE (NIL NIL ((NIL \"a\" \"b\")) NIL NIL "
         "NIL NIL NIL NIL NIL))\r\n",
         K::Unexpected, 42},
        {"search with a word", "* SEARCH 1 x\r\n", K::Unexpected, 11},
        {"search with two spaces", "* SEARCH 1  2\r\n", K::Unexpected, 11},
        {"search with zero", "* SEARCH 0\r\n", K::Unexpected, 9},
        {"exists with a tail", "* 3 EXISTS x\r\n", K::Unexpected, 10},
        {"flags without a list", "* FLAGS \\Seen\r\n", K::Unexpected, 8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = parseResponse(row.in, small);
        ASSERT_FALSE(r.ok());
        // The parser's description is attached so a wrong kind or offset shows what it actually
        // reported.
        EXPECT_EQ(r.error().kind, row.kind) << describe(r.error());
        EXPECT_EQ(r.error().offset, row.offset) << describe(r.error());
    }
}

} // namespace
} // namespace qm::core::imap
