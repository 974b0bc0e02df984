/*
 * Checks readLetterStructure, which reads an IMAP BODYSTRUCTURE value into a LetterStructure. The
 * result says whether the letter is multipart and which parts hold the letter's own text, each
 * with section, subtype, charset and transfer encoding in lowercase. Every structure string is
 * first parsed by imap::parseValue through readStructure, and the result is compared with a table
 * of expected values.
 */
#include "notifier/core/letter_structure.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

// Parses with default limits from position 0. A parse failure fails the test here and returns
// nullopt, so a nullopt that passes in WhatIsNotABodyStructure comes from readLetterStructure
// itself.
std::optional<LetterStructure> readStructure(const std::string& text) {
    std::size_t pos = 0;
    auto value = imap::parseValue(text, pos, imap::Limits{});
    EXPECT_TRUE(value.ok()) << text;
    if (!value)
        return std::nullopt;
    return readLetterStructure(*value);
}

// These part descriptions are reused below: a quoted-printable UTF-8 plain part, an 8bit
// windows-1251 HTML part, and a PDF with an attachment disposition.
const char kPlainUtf8[] =
    R"(("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "QUOTED-PRINTABLE" 10 1 NIL NIL NIL NIL))";
const char kHtml[] =
    R"(("text" "html" ("charset" "windows-1251") NIL NIL "8bit" 20 1 NIL NIL NIL NIL))";
const char kPdf[] =
    R"(("APPLICATION" "PDF" ("NAME" "a.pdf") NIL NIL "BASE64" 100 NIL ("ATTACHMENT" ("FILENAME" "a.pdf")) NIL NIL))";

// A single part gets section TEXT. Parts are skipped if they have an attachment disposition, a
// NAME, FILENAME or FILENAME* parameter, or zero bytes, or if they are a message/rfc822 inside a
// multipart. An inline disposition without a file name is kept. When the whole letter is one
// message/rfc822, its inner parts count, numbered under 1, and multipart stays false. In the
// nested row the kept plain part is the fifth child of the outer multipart, so its section is 5.
TEST(LetterStructure, TextPartsInLetterOrder) {
    // Two parts followed by the subtype and extension fields. Nested as the first child of another
    // multipart, its parts become sections 1.1 and 1.2.
    const std::string alternative = "(" + std::string(kPlainUtf8) + std::string(kHtml) +
                                    R"( "ALTERNATIVE" ("BOUNDARY" "b1") NIL NIL NIL))";
    const struct {
        const char* name;
        std::string structure;
        LetterStructure expected;
    } rows[] = {
        {"single part: its text is TEXT",
         R"(("TEXT" "PLAIN" ("CHARSET" "koi8-r") NIL NIL "BASE64" 120 2 NIL NIL NIL NIL))",
         {false, {{"TEXT", "plain", "koi8-r", "base64"}}}},
        {"without extension data or parameters",
         R"(("text" "plain" NIL NIL NIL "7bit" 10 1))",
         {false, {{"TEXT", "plain", "", "7bit"}}}},
        {"a single attachment has no text", kPdf, {false, {}}},
        {"alternative: both parts, plain and HTML",
         alternative,
         {true,
          {{"1", "plain", "utf-8", "quoted-printable"}, {"2", "html", "windows-1251", "8bit"}}}},
        {"nested: attachments and named text files are not text",
         "(" + alternative +
             R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1 NIL ("ATTACHMENT" NIL) NIL NIL))"
             R"(("TEXT" "PLAIN" ("NAME" "notes.txt") NIL NIL "7BIT" 5 1 NIL NIL NIL NIL))"
             R"(("TEXT" "CSV" NIL NIL NIL "7BIT" 5 1 NIL ("INLINE" ("FILENAME*" "utf-8''a.csv")) NIL NIL))"
             R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 5 1 NIL ("inline" NIL) NIL NIL))" +
             kPdf + R"( "MIXED" ("BOUNDARY" "b0") NIL NIL NIL))",
         {true,
          {{"1.1", "plain", "utf-8", "quoted-printable"},
           {"1.2", "html", "windows-1251", "8bit"},
           {"5", "plain", "", "7bit"}}}},
        {"the text of an attached letter is not this letter's",
         R"((("TEXT" "PLAIN" NIL NIL NIL "7BIT" 3 1 NIL NIL NIL NIL))"
         R"(("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 300 (NIL "inner" NIL NIL NIL NIL NIL NIL NIL NIL))"
         R"( ("TEXT" "PLAIN" NIL NIL NIL "7BIT" 3 1 NIL NIL NIL NIL) 12 NIL NIL NIL NIL) "MIXED"))",
         {true, {{"1", "plain", "", "7bit"}}}},
        {"multipart of attachments only",
         "(" + std::string(kPdf) + kPdf + R"( "MIXED"))",
         {true, {}}},
        {"a multipart without its boundary, as Courier gives it: its text is before a boundary",
         R"(("MULTIPART" "MIXED" NIL NIL NIL "7BIT" 48 NIL NIL NIL NIL))",
         {true, {}}},
        {"a multipart without its boundary, as Dovecot gives it: one part of no bytes",
         R"((("text" "plain" ("charset" "us-ascii") NIL NIL "7bit" 0 0 NIL NIL NIL NIL) "mixed" NIL NIL NIL NIL))",
         {true, {}}},
        {"an empty text part beside a text part",
         "(" + std::string(kPlainUtf8) +
             R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 0 0 NIL NIL NIL NIL) "MIXED"))",
         {true, {{"1", "plain", "utf-8", "quoted-printable"}}}},
        {"only a forwarded letter: the forwarded text is the letter's",
         R"(("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 300 (NIL "Report" NIL NIL NIL NIL NIL NIL NIL NIL))"
         R"( ("TEXT" "PLAIN" ("CHARSET" "utf-8") NIL NIL "QUOTED-PRINTABLE" 30 1 NIL NIL NIL NIL))"
         R"( 12 NIL NIL NIL NIL))",
         {false, {{"1.1", "plain", "utf-8", "quoted-printable"}}}},
        {"only a forwarded multipart letter: its text parts",
         R"(("MESSAGE" "RFC822" NIL NIL NIL "7BIT" 300 (NIL "Report" NIL NIL NIL NIL NIL NIL NIL NIL) )" +
             alternative + " 12 NIL NIL NIL NIL)",
         {false,
          {{"1.1", "plain", "utf-8", "quoted-printable"},
           {"1.2", "html", "windows-1251", "8bit"}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = readStructure(row.structure);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, row.expected);
    }
}

// A letter reader follows multiparts only so deep; beyond that nothing counts as text.
TEST(LetterStructure, TextTooDeepIsNotRead) {
    // Wraps one plain part in 40 MIXED multiparts. Parsing still succeeds and the letter is
    // multipart, but the part lies beyond the depth the reader follows, so no text is listed.
    std::string deep = R"(("TEXT" "PLAIN" NIL NIL NIL "7BIT" 3 1))";
    for (int depth = 0; depth < 40; ++depth)
        deep = "(" + deep + R"( "MIXED"))";
    const auto got = readStructure(deep);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->multipart);
    EXPECT_TRUE(got->textParts.empty());
}

// Each value must give nullopt: a non-list, an empty list, a part with only its type fields, or a
// numeric type. A damaged child also counts, since it makes the whole multipart fail rather than
// being skipped.
TEST(LetterStructure, WhatIsNotABodyStructure) {
    const struct {
        const char* name;
        const char* structure;
    } rows[] = {
        {"NIL", "NIL"},
        {"a number", "42"},
        {"an empty list", "()"},
        {"a part without its fields", R"(("TEXT" "PLAIN"))"},
        {"a type that is a number", R"((1 "PLAIN" NIL NIL NIL "7BIT" 3 1))"},
        {"a broken part inside a multipart", R"((("TEXT") "MIXED"))"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readStructure(row.structure), std::nullopt);
    }
}

} // namespace
} // namespace qm::core
