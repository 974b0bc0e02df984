#include "notifier/core/text.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

TEST(Text, TrimRemovesControlAndSpaceOnBothEnds) {
    struct Row {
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
        EXPECT_EQ(Trimmed(r.in), r.out);
}

TEST(Text, Utf8RoundTripAndInvalidInput) {
    const std::u16string text = u"Quorva Почта \U0001F4E7";
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
    EXPECT_EQ(FromUtf8("a\xffz"), u"a\uFFFDz");
    EXPECT_EQ(FromUtf8("\xd0"), u"\uFFFD");           // truncated sequence
    EXPECT_EQ(FromUtf8("\xc0\xaf"), u"\uFFFD\uFFFD"); // overlong form
    EXPECT_EQ(ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

} // namespace
} // namespace qm::core
