/*
 * Checks the pieces used to build IMAP commands. It covers when a string must go as a literal
 * rather than quoted, how quoting escapes, how UID lists become sequence sets under a length cap,
 * and which FETCH item lists are built or refused.
 */
#include "notifier/core/imap/command.h"

#include <gtest/gtest.h>

namespace qm::core::imap {
namespace {

using namespace std::string_literals;

// Only a quote and a backslash need escaping inside a quoted string, so spaces, brackets and tabs
// stay as they are. Bytes beyond ASCII, CR, LF and NUL cannot be quoted, and the quoted form is
// checked only where no literal is needed.
TEST(Command, QuotedOrLiteral) {
    const struct {
        const char* name;
        std::string in;
        bool literal;
        std::string quoted; // when not a literal
    } rows[] = {
        {"plain", "secret", false, "\"secret\""},
        {"empty", "", false, "\"\""},
        {"spaces and specials", "a b(c){1}%*]", false, "\"a b(c){1}%*]\""},
        {"quote and backslash escaped", R"(pa"ss\wo"rd)", false, R"("pa\"ss\\wo\"rd")"},
        {"tab stays", "a\tb", false, "\"a\tb\""},
        {"utf-8 needs a literal", "\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c", true, ""},
        {"CR needs a literal", "a\rb", true, ""},
        {"LF needs a literal", "a\nb", true, ""},
        {"NUL cannot be quoted", "a\0b"s, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(needsLiteral(row.in), row.literal);
        if (!row.literal) {
            EXPECT_EQ(quotedString(row.in), row.quoted);
        }
    }
}

// UIDs are sorted and deduplicated, and runs become ranges. The max value caps each set's length:
// in the fifth row, 1:3,5 is five characters and adding ,7:8 would make nine, above six, so a new
// set starts, and 7:8,20 is exactly six. A single range longer than the cap is still sent on its
// own.
TEST(Command, SequenceSets) {
    using U = std::vector<std::uint32_t>;
    const struct {
        const char* name;
        U uids;
        std::size_t max;
        std::vector<std::string> sets;
    } rows[] = {
        {"none", {}, 100, {}},
        {"one", {7}, 100, {"7"}},
        {"ranges from any order, repeats dropped",
         {5, 1, 2, 3, 9, 10, 7, 2},
         100,
         {"1:3,5,7,9:10"}},
        {"largest uid", {4294967295u, 4294967294u}, 100, {"4294967294:4294967295"}},
        {"cut where a range would pass the length", {1, 2, 3, 5, 7, 8, 20}, 6, {"1:3,5", "7:8,20"}},
        {"a range longer than the length stands alone", {100, 101, 103}, 3, {"100:101", "103"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sequenceSets(row.uids, row.max), row.sets);
    }
}

// Every body section is asked for as BODY.PEEK, so fetching never marks a message read. A section
// with a start and a length gets a partial such as <0.2048>. With nothing chosen, only UID is
// asked.
TEST(Command, FetchItemsAlwaysPeek) {
    FetchItems all;
    all.flags = all.internalDate = all.size = all.envelope = all.bodyStructure = true;
    all.sections = {{"HEADER.FIELDS (DATE FROM SUBJECT)", std::nullopt, 0},
                    {"1.2", 0u, 2048},
                    {"", std::nullopt, 0}};
    auto list = fetchItemList(all);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, "(UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE "
                     "BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)] BODY.PEEK[1.2]<0.2048> "
                     "BODY.PEEK[])");
    EXPECT_EQ(*fetchItemList({}), "(UID)");

    // Section text is refused if it would close the bracket, end the command line and begin
    // another, or carry a quote. A partial of zero length is refused too. Each case gives
    // ErrorKind::Unsendable instead of a list.
    const struct {
        const char* name;
        PeekSection section;
    } refused[] = {
        {"closing bracket", {"TEXT] BODY[", std::nullopt, 0}},
        {"line break", {"TEXT\r\nqm9 STORE 1 +FLAGS (\\Seen)", std::nullopt, 0}},
        {"quote", {"HEADER.FIELDS (\"X\")", std::nullopt, 0}},
        {"partial of nothing", {"TEXT", 0u, 0}},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        FetchItems items;
        items.sections = {row.section};
        auto r = fetchItemList(items);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().kind, ErrorKind::Unsendable);
    }
}

} // namespace
} // namespace qm::core::imap
