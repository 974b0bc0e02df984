/*
 * Table-driven checks of the text helpers. trimmed must strip control characters and spaces from
 * both ends, fromUtf8 and toUtf8 must round-trip and turn bad input into U+FFFD, and displayText
 * must drop controls and direction changes while turning line breaks and tabs into spaces.
 */
#include "notifier/core/text.h"

#include <gtest/gtest.h>
#include <vector>

namespace qm::core {
namespace {

TEST(Text, TrimRemovesControlAndSpaceOnBothEnds) {
    struct Row {
        // Each row pairs an input with the exact string trimmed must return; the empty row
        // requires empty input to give an empty result.
        std::u16string in, out;
    } rows[] = {
        {u"", u""},
        {u"   ", u""},
        {u"\t a b \r\n", u"a b"},
        {u"\x01x\x1f", u"x"},
        {u"Почта", u"Почта"},
        {u"\u00a0x", u"\u00a0x"}, // no-break space is above 32 and stays
    };
    for (const auto& r : rows)
        EXPECT_EQ(trimmed(r.in), r.out);
}

TEST(Text, Utf8RoundTripAndInvalidInput) {
    const std::u16string text = u"Quorva Почта \U0001F4E7";
    EXPECT_EQ(fromUtf8(toUtf8(text)), text);
    // One invalid byte becomes exactly one replacement character, and the bytes around it stay:
    // 'a', U+FFFD, 'z'.
    EXPECT_EQ(fromUtf8("a\xffz"), u"a\uFFFDz");
    EXPECT_EQ(fromUtf8("\xd0"), u"\uFFFD");           // truncated sequence
    // Each byte of the overlong form gives its own U+FFFD, so the row fixes how many replacements
    // appear, not just that one appears.
    EXPECT_EQ(fromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD"); // overlong form
    // A lone high surrogate has no UTF-8 form, so toUtf8 must write EF BF BD, the three bytes of
    // U+FFFD.
    EXPECT_EQ(toUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Text, DisplayTextDropsControlsAndDirectionChanges) {
    struct Row {
        const char* name;
        // The NUL row gives its string an explicit length of 10; without it the literal would end
        // at the embedded NUL.
        std::u16string in, out;
    } rows[] = {
        {"plain text stays", u"Re: Счёт №5 \U0001F4E7", u"Re: Счёт №5 \U0001F4E7"},
        {"line ends and tabs are spaces", u"a\r\nb\tc", u"a  b c"},
        {"line and paragraph separators are spaces", u"a\u2028b\u2029c", u"a b c"},
        {"NUL, ESC and DEL go", std::u16string(u"a\0b\x1b[31mc\x7f", 10), u"ab[31mc"},
        {"C1 controls go, NEL too", u"a\u0080b\u0085c\u009b\u009f", u"abc"},
        {"an override cannot turn the rest round", u"Invoice \u202Efdp.exe", u"Invoice fdp.exe"},
        {"an isolate goes with its end", u"\u2067שלום\u2069 x", u"שלום x"},
        {"marks of one character stay", u"a\u200Fb\u200Ec", u"a\u200Fb\u200Ec"},
        {"no-break space stays", u"\u00A0x", u"\u00A0x"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(displayText(r.in), r.out) << r.name;

    // Every control character and every embedding, override and isolate, between two letters.
    std::vector<char16_t> removed;
    // Tab, CR and LF are left out of the sweep because displayText turns them into spaces rather
    // than dropping them.
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != u'\t' && c != u'\r' && c != u'\n')
            removed.push_back(c);
    for (char16_t c = 0x7F; c <= 0x9F; ++c)
        removed.push_back(c);
    for (char16_t c = 0x202A; c <= 0x202E; ++c)
        removed.push_back(c);
    for (char16_t c = 0x2066; c <= 0x2069; ++c)
        removed.push_back(c);
    // Each character sits between two letters, and a failure prints its code as a number because
    // most of these characters are invisible.
    for (const char16_t c : removed)
        EXPECT_EQ(displayText(std::u16string{u'A', c, u'B'}), u"AB") << int(c);
}

} // namespace
} // namespace qm::core
