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

double Luminance(Rgb c) {
    auto channel = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) +
           0.0722 * channel(c & 0xFF);
}

double Contrast(Rgb a, Rgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

int Distance(Rgb a, Rgb b) {
    int sum = 0;
    for (const int shift : {16, 8, 0})
        sum +=
            std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return sum;
}

// The name without its last word: "Office 2013 Blue" -> "Office 2013".
std::u16string Family(std::u16string_view name) {
    const auto space = name.rfind(u' ');
    return std::u16string(space == std::u16string_view::npos ? u"" : name.substr(0, space));
}

TEST(Skins, ListNamesAndDefault) {
    const auto skins = Skins();
    ASSERT_EQ(skins.size(), 86u);
    std::set<std::u16string_view> names;
    for (std::size_t i = 0; i < skins.size(); ++i) {
        EXPECT_EQ(skins[i].index, static_cast<int>(i));
        EXPECT_TRUE(names.insert(skins[i].name).second) << ToUtf8(skins[i].name);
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
        ASSERT_NE(FindSkin(r.index), nullptr);
        EXPECT_EQ(FindSkin(r.index)->name, r.name);
    }
    EXPECT_EQ(FindSkin(86), nullptr);
    EXPECT_EQ(FindSkin(-1), nullptr);

    EXPECT_EQ(kDefaultSkinIndex, 81);
    EXPECT_EQ(StilAlert(kDefaultSkinIndex, 1920, 1080, false).style, AlertStyle::asTerminal);
}

TEST(Skins, AlertStyleOfEveryIndex) {
    using enum AlertStyle;
    const std::map<int, AlertStyle> special = {
        {42, asOffice2007Luna},   {43, asOffice2010Black},  {45, asOffice2010Black},
        {44, asOffice2010Silver}, {47, asOffice2010Silver}, {46, asOffice2010Blue},
        {48, asOffice2013White},  {49, asOffice2013White},  {50, asOffice2013White},
        {51, asOffice2013White},  {77, asWindows7},         {80, asWindows8},
    };
    for (int index = -1; index <= 255; ++index) {
        const auto it = special.find(index);
        EXPECT_EQ(AlertStyleForSkin(index), it == special.end() ? asTerminal : it->second) << index;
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
    for (const auto& r : rows) {
        EXPECT_EQ(AlertSizeForScreen(r.width, r.height, r.letterText), r.size)
            << r.width << "x" << r.height << " " << r.letterText;
        EXPECT_EQ(StilAlert(80, r.width, r.height, r.letterText).size, r.size);
    }
}

TEST(Skins, EveryLookIsReadable) {
    for (const Skin& skin : Skins()) {
        const SkinLook& l = skin.look;
        const std::string name = ToUtf8(skin.name);
        EXPECT_GE(Contrast(l.text, l.window), 4.5) << name;
        EXPECT_GE(Contrast(l.text, l.base), 4.5) << name;
        EXPECT_GE(Contrast(l.buttonText, l.button), 4.5) << name;
        EXPECT_GE(Contrast(l.highlightedText, l.highlight), 4.5) << name;
        EXPECT_EQ(l.dark, Luminance(l.window) < 0.18) << name;
    }
    for (const AlertStyle style : {AlertStyle::asOffice2007Luna, AlertStyle::asOffice2010Black,
                                   AlertStyle::asOffice2010Silver, AlertStyle::asOffice2010Blue,
                                   AlertStyle::asOffice2013White, AlertStyle::asWindows7,
                                   AlertStyle::asWindows8, AlertStyle::asTerminal}) {
        const AlertColours c = AlertStyleColours(style);
        EXPECT_GE(Contrast(c.text, c.top), 4.5) << static_cast<int>(style);
        EXPECT_GE(Contrast(c.text, c.bottom), 4.5) << static_cast<int>(style);
    }
}

TEST(Skins, SkinsOfOneFamilyLookDifferent) {
    const auto skins = Skins();
    int pairs = 0;
    for (std::size_t i = 0; i < skins.size(); ++i) {
        for (std::size_t j = i + 1; j < skins.size(); ++j) {
            const SkinLook& a = skins[i].look;
            const SkinLook& b = skins[j].look;
            const int apart = std::max({Distance(a.window, b.window), Distance(a.accent, b.accent),
                                        Distance(a.highlight, b.highlight)});
            const std::string names = ToUtf8(skins[i].name) + " / " + ToUtf8(skins[j].name);
            // No two skins are the same look; within a family the change must show.
            EXPECT_TRUE(apart > 0 || a.frame != b.frame || a.buttons != b.buttons) << names;
            if (Family(skins[i].name) == Family(skins[j].name) && !Family(skins[i].name).empty()) {
                EXPECT_GE(apart, 60) << names;
                ++pairs;
            }
        }
    }
    EXPECT_GE(pairs, 6); // "Office 2013" alone has six pairs
}

} // namespace
} // namespace qm::core
