/*
 * Checks ochistkaHTML, which strips tags and whole style and script blocks from UTF-16 text, and
 * bodyFromParts, which turns a list of decoded text parts into one short line of body text. Each
 * test is a table of named rows run in a loop, and SCOPED_TRACE names the row that fails.
 */
#include "notifier/core/letter.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

// The rows fix these rules: a tag runs from < to the next >, an unmatched < drops everything after
// it, and a lone > is dropped. Only lowercase style and script blocks vanish with their contents;
// uppercase ones lose just their tags. Removal repeats on what it leaves. In
// "<sty<style>1</style>le>2</style>z", dropping the first block joins "<sty" and "le>" into a new
// "<style>", which is dropped up to the next "</style>", leaving "z".
TEST(OchistkaHTML, RemovesBlocksAndTags) {
    struct Row {
        const char* name;
        std::u16string in, out;
    } rows[] = {
        {"plain text", u"Привет, мир", u"Привет, мир"},
        {"tags", u"<p class=\"x\">one <b>two</b></p>", u"one two"},
        {"stray >", u"a > b", u"a  b"},
        {"unclosed < hides the rest", u"a < b and more", u"a "},
        {"style block", u"a<style type=\"text/css\">p{}</style>b", u"ab"},
        {"script block with tags inside", u"a<script>var s='<b>x</b>';</script>b", u"ab"},
        {"script before style", u"<script>1</script>x<style>2</style>y", u"xy"},
        {"several blocks",
         u"<style>1</style>a<style>2</style>b<script>3</script>c<script>4</script>", u"abc"},
        {"exact case only: the block's text stays", u"<STYLE>p{}</STYLE>x", u"p{}x"},
        {"closing tag before any opening one", u"x</style><style>y</style>z", u"xz"},
        {"a removal joins a new opening tag", u"<sty<style>1</style>le>2</style>z", u"z"},
        {"unterminated style removes to the end", u"keep<style>p{color:red}</p>lost", u"keep"},
        {"unterminated script removes to the end", u"keep<script>alert(1)", u"keep"},
        {"unterminated after a closed one", u"a<style>1</style>b<style>2", u"ab"},
        {"opening tag as the last characters", u"a<script", u"a"},
        {"NUL and CR dropped, LF kept", std::u16string(u"a\0b\r\nc", 6), u"ab\nc"},
        {"entities stay", u"&nbsp;&amp;&lt;x&gt;", u"&nbsp;&amp;&lt;x&gt;"},
        {"empty", u"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ochistkaHTML(row.in), row.out);
    }
}

// Builds 2000 pieces: even ones are "x</style></script>" and odd ones are "<script<style", so the
// text holds 1000 pairs of unfinished opening tags. The test checks that the call returns and
// keeps only the first "x".
TEST(OchistkaHTML, EndsOnLongRunsOfOpeningTags) {
    std::u16string text;
    for (int i = 0; i < 2000; ++i)
        text += i % 2 ? u"<script<style" : u"x</style></script>";
    text += u"end";
    EXPECT_EQ(ochistkaHTML(text), u"x");
}

// Any line break ends a line, empty lines vanish and lines are joined by one space. Runs of three
// or more blanks become two, and outer control characters are trimmed. Text is cut to 249
// characters after tags are gone, then trimmed. Worked cut: 248 letters, a blank and "tail" make
// 253 characters; the first 249 end with the blank, which trimming removes, leaving 248.
TEST(LetterBody, BodyRules) {
    const std::u16string a300(300, u'a');
    struct Row {
        const char* name;
        std::vector<std::u16string> parts;
        std::u16string body;
    } rows[] = {
        {"three lines: a word, an empty line, a second word",
         {u"word\r\n\r\nsecond\r\n"},
         u"word second"},
        {"the same with LF only and no last break", {u"word\n\nsecond"}, u"word second"},
        {"a lone CR ends a line", {u"a\rb"}, u"a b"},
        {"parts joined, each ending its last line", {u"first", u"second"}, u"first second"},
        {"four blanks become two", {u"a    b"}, u"a  b"},
        {"three blanks become two", {u"a   b"}, u"a  b"},
        {"300 characters give 249", {a300}, std::u16string(249, u'a')},
        {"249 counted after the tags are gone",
         {u"<b>" + a300 + u"</b>"},
         std::u16string(249, u'a')},
        {"a cut before a blank is trimmed",
         {std::u16string(248, u'a') + u" tail"},
         std::u16string(248, u'a')},
        {"leading and trailing control characters trimmed", {u"\t \x01 hi \t"}, u"hi"},
        {"a tab inside stays", {u"a\tb"}, u"a\tb"},
        {"html with one word and a style block",
         {u"<html><body><p>Hello</p>\r\n<style>\r\np { color: red; }\r\n</style></body></html>"},
         u"Hello"},
        {"a style block over two parts", {u"a<style>", u"p{}</style>b"}, u"ab"},
        {"entities are not decoded", {u"a&nbsp;b"}, u"a&nbsp;b"},
        {"no parts", {}, u""},
        {"empty parts", {u"", u""}, u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(bodyFromParts(row.parts), row.body);
    }
}

} // namespace
} // namespace qm::core
