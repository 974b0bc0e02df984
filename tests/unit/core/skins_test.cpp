/*
 * Tests over the built-in skin table: count, index order, unique names, lookup by index, the
 * default, the alert style each index maps to, and the alert size for a screen. Two further tests
 * judge colours, using a contrast ratio built from relative luminance and a per-channel distance,
 * both computed here from packed 0xRRGGBB values.
 */
#include "notifier/core/skins.h"
#include "notifier/core/text.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace qm::core {
namespace {

// Relative luminance from 0 for black to 1 for white: each 8-bit channel is linearised from sRGB,
// then weighted with green counting most.
double luminance(Rgb c) {
    auto channel = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
           0.0722 * channel(c & 0xFF);
}

double contrast(Rgb a, Rgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Ranges from 1 for equal colours to 21 for black against white; the tests ask at least 4.5.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Sum of absolute channel differences, 0 to 765: 0x000000 against 0x101010 gives 16 * 3 = 48.
int distance(Rgb a, Rgb b) {
    int sum = 0;
    for (const int shift : {16, 8, 0})
        sum +=
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return sum;
}

// The name without its last word: "Office 2013 Blue" -> "Office 2013".
std::u16string family(std::u16string_view name) {
    // A single-word name such as "Optima" has an empty family; "Windows 10 Modern Dark" belongs to
    // "Windows 10 Modern", and "Windows 10 Modern" to "Windows 10", so families do not nest.
    const auto space = name.rfind(u' ');
    return std::u16string(space == std::u16string_view::npos ? u"" : name.substr(0, space));
}

TEST(Skins, ListNamesAndDefault) {
    const auto skins = builtInSkins();
    // Each skin's index must equal its position, and no name may repeat.
    ASSERT_EQ(skins.size(), 86u);
    std::set<std::u16string_view> names;
    for (std::size_t i = 0; i < skins.size(); ++i) {
        EXPECT_EQ(skins[i].index, static_cast<int>(i));
        EXPECT_TRUE(names.insert(skins[i].name).second) << toUtf8(skins[i].name);
    }
    struct Row {
        int index;
        std::u16string_view name;
    } rows[] = {
        {0, u"Air Remix"},
        {9, u"Cooller"},
        {21, u"iOS4"},
        {42, u"Office 2007 Dark"},
        {51, u"Optima"},
        {77, u"Windows 7 Pink"},
        {80, u"Windows 10"},
        {81, u"Windows 10 Modern"},
        {82, u"Windows 10 Modern Dark"},
        {85, u"XSystem"},
    };
    for (const auto& r : rows) {
        ASSERT_NE(findSkin(r.index), nullptr);
        EXPECT_EQ(findSkin(r.index)->name, r.name);
    }
    // Indices outside 0 to 85 find nothing.
    EXPECT_EQ(findSkin(86), nullptr);
    EXPECT_EQ(findSkin(-1), nullptr);

    EXPECT_EQ(kDefaultSkinIndex, 81);
    EXPECT_EQ(updateAlertLook(kDefaultSkinIndex, 1920, 1080, false).style, AlertStyle::Terminal);
}

TEST(Skins, AlertStyleOfEveryIndex) {
    using enum AlertStyle;
    const std::map<int, AlertStyle> special = {
        {42, Office2007Luna},   {43, Office2010Black},  {45, Office2010Black},
        {44, Office2010Silver}, {47, Office2010Silver}, {46, Office2010Blue},
        {48, Office2013White},  {49, Office2013White},  {50, Office2013White},
        {51, Office2013White},  {77, Windows7},         {80, Windows8},
    };
    // Every index from -1 to 255, with or without a skin, maps to Terminal unless the map lists
    // it; several indices share one Office style.
    for (int index = -1; index <= 255; ++index) {
        const auto it = special.find(index);
        EXPECT_EQ(alertStyleForSkin(index), it == special.end() ? Terminal : it->second) << index;
    }
}

TEST(Skins, AlertSizeFollowsTheScreen) {
    struct Row {
        int width, height;
        bool letterText;
        AlertSize size;
    } rows[] = {
        {1920, 1080, true, {500, 154}}, // a quarter is 480: the bound 500 wins
        {1920, 1080, false, {400, 120}}, {2560, 1440, true, {640, 205}},
        {2560, 1440, false, {512, 160}}, {800, 600, true, {500, 150}},
        {800, 600, false, {400, 120}},
    };
    // Letter text takes the wider size; 400 and 500 are the least widths here, while at 2560 the
    // widths are a fifth (512) and a quarter (640).
    for (const auto& r : rows) {
        EXPECT_EQ(alertSizeForScreen(r.width, r.height, r.letterText), r.size)
            << r.width << "x" << r.height << " " << r.letterText;
        // updateAlertLook must report the same size as alertSizeForScreen.
        EXPECT_EQ(updateAlertLook(80, r.width, r.height, r.letterText).size, r.size);
    }
}

TEST(Skins, EveryLookIsReadable) {
    for (const Skin& skin : builtInSkins()) {
        const SkinLook& l = skin.look;
        const std::string name = toUtf8(skin.name);
        EXPECT_GE(contrast(l.text, l.window), 4.5) << name;
        EXPECT_GE(contrast(l.text, l.base), 4.5) << name;
        EXPECT_GE(contrast(l.buttonText, l.button), 4.5) << name;
        EXPECT_GE(contrast(l.highlightedText, l.highlight), 4.5) << name;
        // The dark flag must match the window colour's luminance being under 0.18.
        EXPECT_EQ(l.dark, luminance(l.window) < 0.18) << name;
    }
    for (const AlertStyle style :
         {AlertStyle::Office2007Luna, AlertStyle::Office2010Black, AlertStyle::Office2010Silver,
          AlertStyle::Office2010Blue, AlertStyle::Office2013White, AlertStyle::Windows7,
          AlertStyle::Windows8, AlertStyle::Terminal}) {
        // Each alert style's text must read against both the top and the bottom colour of its
        // background.
        const AlertColours c = alertStyleColours(style);
        EXPECT_GE(contrast(c.text, c.top), 4.5) << static_cast<int>(style);
        EXPECT_GE(contrast(c.text, c.bottom), 4.5) << static_cast<int>(style);
    }
}

TEST(Skins, SkinsOfOneFamilyLookDifferent) {
    const auto skins = builtInSkins();
    int pairs = 0;
    for (std::size_t i = 0; i < skins.size(); ++i) {
        for (std::size_t j = i + 1; j < skins.size(); ++j) {
            const SkinLook& a = skins[i].look;
            const SkinLook& b = skins[j].look;
            // Taking the largest of three distances means one clearly changed colour is enough.
            const int apart = std::max({distance(a.window, b.window), distance(a.accent, b.accent),
                                        distance(a.highlight, b.highlight)});
            const std::string names = toUtf8(skins[i].name) + " / " + toUtf8(skins[j].name);
            // No two skins are the same look; within a family the change must show.
            EXPECT_TRUE(apart > 0 || a.frame != b.frame || a.buttons != b.buttons) << names;
            // Only pairs with the same non-empty family are held to a distance of at least 60.
            if (family(skins[i].name) == family(skins[j].name) && !family(skins[i].name).empty()) {
                EXPECT_GE(apart, 60) << names;
                ++pairs;
            }
        }
    }
    EXPECT_GE(pairs, 6); // "Office 2013" alone has six pairs
}

} // namespace
} // namespace qm::core
