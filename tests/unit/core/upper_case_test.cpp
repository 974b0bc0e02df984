/*
 * Table checks of upperCaseText and compareTextNoCase across Latin, Cyrillic, Greek and letters
 * outside the BMP. upperCaseText raises a letter only when its upper case is a single character,
 * so ß and the fi ligature stay as they are. compareTextNoCase must ignore case and order the
 * Cyrillic letters of several alphabets at their alphabet positions, and each pair is checked in
 * both orders.
 */
#include "notifier/core/upper_case.h"

#include <gtest/gtest.h>

namespace qm::core {
namespace {

// One row: the input, its expected upper case, and a name printed on failure.
struct UpperRow {
    const char* name;
    std::u16string text;
    std::u16string upper;
};

TEST(UpperCaseText, FoldsEveryScriptTheUsersWrite) {
    // The lone-surrogate row splits its literals because a hex escape takes every following hex
    // digit, so "\xD800b" would read the b as part of the code. The surrogates must pass through
    // unchanged while the letters next to them are still raised.
    const UpperRow rows[] = {
        {"latin", u"ivan.Petrov-1@", u"IVAN.PETROV-1@"},
        {"russian with yo", u"ёжик в тумане", u"ЁЖИК В ТУМАНЕ"},
        {"belarusian", u"ўладзімір і ёсць", u"ЎЛАДЗІМІР І ЁСЦЬ"},
        {"ukrainian", u"ґанок їжак єдність", u"ҐАНОК ЇЖАК ЄДНІСТЬ"},
        {"serbian and macedonian", u"ђџљњћѓќѕј", u"ЂЏЉЊЋЃЌЅЈ"},
        {"latin with marks", u"élan čaša ÿ", u"ÉLAN ČAŠA Ÿ"},
        {"greek final sigma", u"ας", u"ΑΣ"},
        {"no one-character upper case keeps the letter", u"straße ﬁ", u"STRAßE ﬁ"},
        {"dotless i and long s", u"ıſ", u"IS"},
        {"outside the BMP", u"\U00010428\U0001E922", u"\U00010400\U0001E900"},
        {"lone surrogates pass",
         u"a\xD800"
         u"b\xDC00",
         u"A\xD800"
         u"B\xDC00"},
        {"empty", u"", u""},
    };
    for (const UpperRow& row : rows)
        EXPECT_EQ(upperCaseText(row.text), row.upper) << row.name;
}

TEST(CompareTextNoCase, OrdersLikeTheAlphabet) {
    struct Row {
        const char* name;
        std::u16string a;
        std::u16string b;
        int sign;
    };
    const Row rows[] = {
        {"case is ignored", u"Alice", u"aLICE", 0},
        {"latin", u"alice", u"Bob", -1},
        {"prefix first", u"ivan", u"ivan2", -1},
        {"digits before letters", u"9lives", u"alpha", -1},
        {"latin before cyrillic", u"zed", u"аня", -1},
        {"yo after ye", u"ёлка", u"ель", 1},
        {"yo before zhe", u"Ёлка", u"жук", -1},
        {"ghe with upturn after ghe", u"ґава", u"гора", 1},
        {"ghe with upturn before de", u"ґава", u"дім", -1},
        {"ukrainian ye after ye", u"єнот", u"ель", 1},
        {"i and yi after i", u"їжак", u"іній", 1},
        {"i before short i", u"іній", u"йод", -1},
        {"short u after u", u"ўзор", u"удача", 1},
        {"short u before ef", u"Ўзор", u"фото", -1},
        {"ya last", u"яблык", u"эхо", 1},
    };
    for (const Row& row : rows) {
        const int order = compareTextNoCase(row.a, row.b);
        // Only the sign of the result is checked, folded to -1, 0 or 1, so any magnitude passes.
        EXPECT_EQ((order > 0) - (order < 0), row.sign) << row.name;
        // Swapping the arguments must flip the sign, which catches an ordering that is not
        // antisymmetric.
        const int reverse = compareTextNoCase(row.b, row.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -row.sign) << row.name << " (reversed)";
    }
}

} // namespace
} // namespace qm::core
