/*
 * Holds the built-in skin table and derives the alert window's look from a skin index and the
 * screen size. builtInSkins and findSkin hand out the constant table, whose entries are checked at
 * compile time to sit at their own index. alertStyleForSkin picks an AlertStyle by skin number,
 * and alertStyleColours turns that style into four colours. alertSizeForScreen scales the alert to
 * the screen above a fixed minimum, and updateAlertLook combines the style and size choices in one
 * call. None of the functions keeps or changes state.
 */
#include "skins.h"

#include <algorithm>
#include <array>

namespace qm::core {
namespace {

using enum FrameStyle;
using enum ButtonStyle;

// index, name, {window, base, text, button, button text, highlight, highlighted text, accent,
// dark, frame, buttons}. Skins of one family share a frame and differ in their colours.
constexpr auto kSkins = std::to_array<Skin>({
    {0,
     u"Air Remix",
     {0xEEF5F9, 0xFFFFFF, 0x1C2B36, 0xDDEBF3, 0x1C2B36, 0x2A7AB0, 0xFFFFFF, 0x4FB3E0, false,
      Rounded, Glossy}},
    {1,
     u"Andromeda",
     {0x1F2230, 0x282C3D, 0xE6E8F0, 0x343A52, 0xE6E8F0, 0x5B4BC4, 0xFFFFFF, 0x8C7BFF, true, Glass,
      Glossy}},
    {2,
     u"Animate",
     {0xF3EFE6, 0xFFFFFF, 0x2B2520, 0xE4DCCB, 0x2B2520, 0x8A5A2B, 0xFFFFFF, 0xD08C3C, false,
      Rounded, Gradient}},
    {3,
     u"Animate Blue",
     {0xE8EFF7, 0xFFFFFF, 0x1D2733, 0xD3E0EF, 0x1D2733, 0x2F5F9E, 0xFFFFFF, 0x4A86CF, false,
      Rounded, Gradient}},
    {4,
     u"Autumn",
     {0xF5EBDD, 0xFFFAF2, 0x3A2414, 0xE8CFAE, 0x3A2414, 0xA0461E, 0xFFFFFF, 0xD2691E, false,
      Rounded, Gradient}},
    {5,
     u"Chrome",
     {0xE4E6E9, 0xFFFFFF, 0x202124, 0xD0D3D8, 0x202124, 0x4A5563, 0xFFFFFF, 0x8A939E, false,
      Metallic, Glossy}},
    {6,
     u"Circuit Blue",
     {0x10202E, 0x152A3C, 0xD9ECF7, 0x1E3A52, 0xD9ECF7, 0x1B6FA8, 0xFFFFFF, 0x29A3E6, true, Flat,
      Outline}},
    {7,
     u"Circuit Yellow",
     {0x1E1C10, 0x2A2714, 0xF2EDC8, 0x3A3518, 0xF2EDC8, 0xE0C020, 0x1E1C10, 0xE8C547, true, Flat,
      Outline}},
    {8,
     u"Creative",
     {0xF7F2FA, 0xFFFFFF, 0x2A1F33, 0xE9DDF2, 0x2A1F33, 0x7B3FA0, 0xFFFFFF, 0xB36AD8, false,
      Rounded, Plain}},
    {9,
     u"Cooller",
     {0xE6F4F2, 0xFFFFFF, 0x17302D, 0xCDE9E5, 0x17302D, 0x1E7A70, 0xFFFFFF, 0x2BB3A3, false,
      Rounded, Glossy}},
    {10,
     u"ColorExpert",
     {0xECECEC, 0xFFFFFF, 0x1A1A1A, 0xDADADA, 0x1A1A1A, 0xC0392B, 0xFFFFFF, 0xE67E22, false,
      Classic, Raised}},
    {11,
     u"Effective",
     {0x2B2B2B, 0x333333, 0xEDEDED, 0x444444, 0xEDEDED, 0x2E7D32, 0xFFFFFF, 0x66BB6A, true, Flat,
      Plain}},
    {12,
     u"Exclusive",
     {0x1A1416, 0x241C1F, 0xF0E6E8, 0x3A2A2F, 0xF0E6E8, 0x8E1B3A, 0xFFFFFF, 0xC9A227, true, Glass,
      Glossy}},
    {13,
     u"ExOS",
     {0xDDE3EA, 0xF7F9FB, 0x1B232C, 0xC5CFDA, 0x1B232C, 0x36587A, 0xFFFFFF, 0x5B86B3, false,
      Metallic, Raised}},
    {14,
     u"Express",
     {0xF2F5F0, 0xFFFFFF, 0x1F2A1C, 0xDDE6D7, 0x1F2A1C, 0x3D7A2A, 0xFFFFFF, 0x7CB342, false, Flat,
      Gradient}},
    {15,
     u"FineVector",
     {0xFAFAFA, 0xFFFFFF, 0x212121, 0xEEEEEE, 0x212121, 0x3949AB, 0xFFFFFF, 0x5C6BC0, false, Flat,
      Outline}},
    {16,
     u"Futurist Green",
     {0x0F1F17, 0x142A1F, 0xD8F5E4, 0x1C3B2B, 0xD8F5E4, 0x1E7A44, 0xFFFFFF, 0x2ECC71, true, Glass,
      Glossy}},
    {17,
     u"Gel",
     {0xE9F1FB, 0xFFFFFF, 0x1A2633, 0xCFE2F7, 0x1A2633, 0x2866B0, 0xFFFFFF, 0x6FA8E8, false,
      Rounded, Glossy}},
    {18,
     u"Gradic",
     {0xEDE9E3, 0xFBFAF8, 0x2B2722, 0xD9D1C5, 0x2B2722, 0x6B5B45, 0xFFFFFF, 0xA08C6C, false,
      Rounded, Gradient}},
    {19,
     u"Impulse",
     {0x1C1C24, 0x24242E, 0xE8E8F2, 0x30303D, 0xE8E8F2, 0xB3261E, 0xFFFFFF, 0xFF5A3C, true, Flat,
      Gradient}},
    {20,
     u"InnovEx",
     {0xE7ECEF, 0xFFFFFF, 0x1C2429, 0xD0D9DF, 0x1C2429, 0x00796B, 0xFFFFFF, 0x26A69A, false, Flat,
      Raised}},
    {21,
     u"iOS4",
     {0xD5DCE4, 0xF7F7F7, 0x1C1C1E, 0xB8C4D2, 0x1C1C1E, 0x2F6CC0, 0xFFFFFF, 0x4C8EDA, false,
      Rounded, Glossy}},
    {22,
     u"iTMode",
     {0xF4F4F4, 0xFFFFFF, 0x222222, 0xE2E2E2, 0x222222, 0x555555, 0xFFFFFF, 0x9E9E9E, false, Flat,
      Plain}},
    {23,
     u"Light Blue",
     {0xEAF2FB, 0xFFFFFF, 0x1B2836, 0xD4E4F6, 0x1B2836, 0x2B6CB0, 0xFFFFFF, 0x63A4E8, false,
      Rounded, Gradient}},
    {24,
     u"Light Green",
     {0xEBF6EA, 0xFFFFFF, 0x1C2E1B, 0xD3EBD1, 0x1C2E1B, 0x2E7D32, 0xFFFFFF, 0x66BB6A, false,
      Rounded, Gradient}},
    {25,
     u"LightBusiness Blue",
     {0xF0F3F7, 0xFFFFFF, 0x1E2630, 0xDCE3EC, 0x1E2630, 0x1F5FA8, 0xFFFFFF, 0x3C7DD9, false, Flat,
      Raised}},
    {26,
     u"LightBusiness Green",
     {0xF0F5F0, 0xFFFFFF, 0x1E2A1E, 0xDCE9DC, 0x1E2A1E, 0x2A7A36, 0xFFFFFF, 0x43A047, false, Flat,
      Raised}},
    {27,
     u"LightBusiness Pink",
     {0xF8F0F4, 0xFFFFFF, 0x2E1E26, 0xEEDCE5, 0x2E1E26, 0xA3286B, 0xFFFFFF, 0xE05A9A, false, Flat,
      Raised}},
    {28,
     u"LiteMedia Blue",
     {0xE3EBF3, 0xFAFCFE, 0x19232E, 0xC8D8E8, 0x19232E, 0x1D4F8C, 0xFFFFFF, 0x3A78C2, false, Glass,
      Glossy}},
    {29,
     u"LiteMedia Green",
     {0xE5EFE3, 0xFBFDFA, 0x1A2818, 0xCBE0C6, 0x1A2818, 0x2F6B25, 0xFFFFFF, 0x5FA84A, false, Glass,
      Glossy}},
    {30,
     u"LiteMedia Orange",
     {0xF3EADF, 0xFEFBF7, 0x2E2014, 0xE8D2B8, 0x2E2014, 0xA34F0A, 0xFFFFFF, 0xF08A24, false, Glass,
      Glossy}},
    {31,
     u"Longhorn",
     {0x1D2A3A, 0x24344A, 0xE3ECF6, 0x2E4560, 0xE3ECF6, 0x2F6AB0, 0xFFFFFF, 0x5FA0E6, true, Glass,
      Glossy}},
    {32,
     u"MacX",
     {0xE8E8E8, 0xFFFFFF, 0x1D1D1F, 0xF5F5F5, 0x1D1D1F, 0x0A64D8, 0xFFFFFF, 0x3D8EF0, false,
      Rounded, Glossy}},
    {33,
     u"Mercury",
     {0xD9DCDF, 0xF4F5F6, 0x1E2124, 0xC3C8CD, 0x1E2124, 0x4F5B66, 0xFFFFFF, 0x7D8A96, false,
      Metallic, Glossy}},
    {34,
     u"Metal",
     {0xC9CCCF, 0xEEEFF0, 0x151719, 0xB0B5BA, 0x151719, 0x3F4A55, 0xFFFFFF, 0x6E7B88, false,
      Metallic, Raised}},
    {35,
     u"Metal Dark",
     {0x2A2D30, 0x33373B, 0xE4E6E8, 0x43484D, 0xE4E6E8, 0x5A6673, 0xFFFFFF, 0x8A98A6, true,
      Metallic, Raised}},
    {36,
     u"Modern",
     {0xF5F5F5, 0xFFFFFF, 0x202020, 0xE6E6E6, 0x202020, 0x00695C, 0xFFFFFF, 0x009688, false, Flat,
      Outline}},
    {37,
     u"Modix",
     {0x262A33, 0x2E333D, 0xE6E9EF, 0x3A404C, 0xE6E9EF, 0x3E64A8, 0xFFFFFF, 0x6C8EDB, true, Flat,
      Outline}},
    {38,
     u"Nextgen Blue",
     {0x1B2533, 0x222E3F, 0xE2EAF4, 0x2C3B51, 0xE2EAF4, 0x1F62B5, 0xFFFFFF, 0x3A8DF0, true, Glass,
      Glossy}},
    {39,
     u"Nextgen Green",
     {0x1B2B22, 0x22352A, 0xE2F2E8, 0x2C4636, 0xE2F2E8, 0x1E7B43, 0xFFFFFF, 0x38C172, true, Glass,
      Glossy}},
    {40,
     u"Nextgen Red",
     {0x2E1B1D, 0x3A2225, 0xF4E2E4, 0x512C30, 0xF4E2E4, 0xA32530, 0xFFFFFF, 0xF04A55, true, Glass,
      Glossy}},
    {41,
     u"Office 2007 Blue",
     {0xD5E4F2, 0xFFFFFF, 0x15428B, 0xBFD7EF, 0x15428B, 0xF7C35F, 0x1E1E1E, 0x7FA9DD, false,
      Rounded, Glossy}},
    {42,
     u"Office 2007 Dark",
     {0x3F3F3F, 0x4A4A4A, 0xF2F2F2, 0x555555, 0xF2F2F2, 0xF7C35F, 0x1E1E1E, 0xFFB83D, true, Rounded,
      Glossy}},
    {43,
     u"Office 2007 Silver",
     {0xE3E6EA, 0xFFFFFF, 0x2B2B2B, 0xD0D5DB, 0x2B2B2B, 0xF7C35F, 0x1E1E1E, 0xA8B0BA, false,
      Rounded, Glossy}},
    {44,
     u"Office 2010 Black",
     {0x444444, 0x505050, 0xF0F0F0, 0x5C5C5C, 0xF0F0F0, 0xFDDE7D, 0x1E1E1E, 0xD9A521, true, Rounded,
      Gradient}},
    {45,
     u"Office 2010 Blue",
     {0xCFDDEE, 0xFFFFFF, 0x1E395B, 0xB9CFE8, 0x1E395B, 0xFDDE7D, 0x1E1E1E, 0x5B8BC9, false,
      Rounded, Gradient}},
    {46,
     u"Office 2010 Silver",
     {0xE9ECEF, 0xFFFFFF, 0x3B3B3B, 0xD9DEE4, 0x3B3B3B, 0xFDDE7D, 0x1E1E1E, 0x9AA5B1, false,
      Rounded, Gradient}},
    {47,
     u"Office 2013 Blue",
     {0xFFFFFF, 0xFFFFFF, 0x262626, 0xE9EEF6, 0x262626, 0x2B579A, 0xFFFFFF, 0x2B579A, false, Flat,
      Plain}},
    {48,
     u"Office 2013 Green",
     {0xFFFFFF, 0xFFFFFF, 0x262626, 0xE6F1EA, 0x262626, 0x217346, 0xFFFFFF, 0x217346, false, Flat,
      Plain}},
    {49,
     u"Office 2013 Orange",
     {0xFFFFFF, 0xFFFFFF, 0x262626, 0xF8E9E4, 0x262626, 0xB7472A, 0xFFFFFF, 0xD24726, false, Flat,
      Plain}},
    {50,
     u"Office 2013 Purple",
     {0xFFFFFF, 0xFFFFFF, 0x262626, 0xF1E7F0, 0x262626, 0x80397B, 0xFFFFFF, 0x80397B, false, Flat,
      Plain}},
    {51,
     u"Optima",
     {0xEEF0F2, 0xFFFFFF, 0x22262A, 0xDDE1E5, 0x22262A, 0x35618F, 0xFFFFFF, 0x5A8BC0, false, Flat,
      Gradient}},
    {52,
     u"Orange",
     {0xFFF3E6, 0xFFFFFF, 0x2E1A08, 0xFFDDB8, 0x2E1A08, 0xB0500B, 0xFFFFFF, 0xFF8C1A, false,
      Rounded, Glossy}},
    {53,
     u"Orion",
     {0x141A2A, 0x1B2336, 0xE1E6F5, 0x263049, 0xE1E6F5, 0x3B4FA8, 0xFFFFFF, 0x7A8CFF, true, Glass,
      Gradient}},
    {54,
     u"PowerForm Blue",
     {0xDCE6F0, 0xFFFFFF, 0x16263A, 0xC2D4E8, 0x16263A, 0x24589A, 0xFFFFFF, 0x3A7BD5, false,
      Classic, Raised}},
    {55,
     u"PowerForm Green",
     {0xDEEBDD, 0xFFFFFF, 0x182C17, 0xC4DCC2, 0x182C17, 0x2D6A2A, 0xFFFFFF, 0x4CAF50, false,
      Classic, Raised}},
    {56,
     u"PowerForm Orange",
     {0xF1E4D6, 0xFFFFFF, 0x2F1D0C, 0xE6CBAE, 0x2F1D0C, 0xA84D0C, 0xFFFFFF, 0xF39C12, false,
      Classic, Raised}},
    {57,
     u"Progressive",
     {0x2C2F36, 0x353942, 0xE9EBEF, 0x434853, 0xE9EBEF, 0x0E7580, 0xFFFFFF, 0x17B3C1, true, Flat,
      Plain}},
    {58,
     u"Sirius",
     {0xE9EEF6, 0xFFFFFF, 0x1A2233, 0xD2DCEC, 0x1A2233, 0x3A4E8C, 0xFFFFFF, 0x6D83D1, false, Glass,
      Glossy}},
    {59,
     u"SmartStyle Blue",
     {0xE6EDF5, 0xFFFFFF, 0x1A2430, 0xCFDCEB, 0x1A2430, 0x2A5D9F, 0xFFFFFF, 0x4F8BD6, false,
      Rounded, Raised}},
    {60,
     u"SmartStyle Dark",
     {0x2B2E33, 0x34383E, 0xECEDEF, 0x464B52, 0xECEDEF, 0x4A6FA5, 0xFFFFFF, 0x7FA7E0, true, Rounded,
      Raised}},
    {61,
     u"SmartStyle Green",
     {0xE6F1E7, 0xFFFFFF, 0x1A2A1B, 0xCFE5D1, 0x1A2A1B, 0x2C6E35, 0xFFFFFF, 0x52A65D, false,
      Rounded, Raised}},
    {62,
     u"SmartStyle Silver",
     {0xECEDEF, 0xFFFFFF, 0x202226, 0xDCDEE2, 0x202226, 0x50565F, 0xFFFFFF, 0x9097A1, false,
      Rounded, Raised}},
    {63,
     u"Smooth Green",
     {0xE4F2E6, 0xF9FDF9, 0x183020, 0xC6E4CC, 0x183020, 0x247A45, 0xFFFFFF, 0x43B36A, false,
      Rounded, Gradient}},
    {64,
     u"SnowLeopard",
     {0xE2E2E2, 0xFFFFFF, 0x1A1A1A, 0xF0F0F0, 0x1A1A1A, 0x2F6BCF, 0xFFFFFF, 0x6C9EEB, false,
      Rounded, Glossy}},
    {65,
     u"Top3D",
     {0xD4D0C8, 0xFFFFFF, 0x000000, 0xE0DCD4, 0x000000, 0x0A246A, 0xFFFFFF, 0xA6CAF0, false,
      Classic, Raised}},
    {66,
     u"TopLevel",
     {0x31343A, 0x3A3E45, 0xEEEFF1, 0x4A4F58, 0xEEEFF1, 0xE0A82E, 0x1E1E1E, 0xE0A82E, true, Flat,
      Gradient}},
    {67,
     u"Triton",
     {0xE3F1F6, 0xFFFFFF, 0x14303A, 0xC5E3EE, 0x14303A, 0x0F6D8C, 0xFFFFFF, 0x1FA2C9, false, Glass,
      Glossy}},
    {68,
     u"Ubuntu",
     {0xF2F1F0, 0xFFFFFF, 0x3C3C3C, 0xE5E3E0, 0x3C3C3C, 0xC34113, 0xFFFFFF, 0xE95420, false,
      Rounded, Gradient}},
    {69,
     u"UltraFX",
     {0x121212, 0x1A1A1A, 0xF0F0F0, 0x2A2A2A, 0xF0F0F0, 0x7B1FA2, 0xFFFFFF, 0xE040FB, true, Glass,
      Glossy}},
    {70,
     u"UniOS",
     {0xEDEFF2, 0xFFFFFF, 0x1F2328, 0xDEE2E8, 0x1F2328, 0x3C5A99, 0xFFFFFF, 0x6F8FD6, false, Flat,
      Glossy}},
    {71,
     u"UniOS2",
     {0x23272E, 0x2B3038, 0xE7EAEE, 0x3A4049, 0xE7EAEE, 0x3C5A99, 0xFFFFFF, 0x6F8FD6, true, Flat,
      Glossy}},
    {72,
     u"VipZone",
     {0x1A1A1A, 0x222222, 0xF3EBD8, 0x333026, 0xF3EBD8, 0xC9A227, 0x1A1A1A, 0xD4AF37, true, Glass,
      Gradient}},
    {73,
     u"Windows 98",
     {0xC0C0C0, 0xFFFFFF, 0x000000, 0xC0C0C0, 0x000000, 0x000080, 0xFFFFFF, 0x000080, false,
      Classic, Raised}},
    {74,
     u"Windows XP",
     {0xECE9D8, 0xFFFFFF, 0x000000, 0xF4F3EE, 0x000000, 0x316AC5, 0xFFFFFF, 0x0054E3, false,
      Rounded, Glossy}},
    {75,
     u"Windows Vista",
     {0xF0F0F0, 0xFFFFFF, 0x1E1E1E, 0xE3E8EE, 0x1E1E1E, 0x2D5F9A, 0xFFFFFF, 0x4AA3DF, false, Glass,
      Glossy}},
    {76,
     u"Windows 7 Blue",
     {0xE8EFF7, 0xFFFFFF, 0x1E1E1E, 0xDDE7F2, 0x1E1E1E, 0x2E6BB5, 0xFFFFFF, 0x6FA6E0, false, Glass,
      Glossy}},
    {77,
     u"Windows 7 Pink",
     {0xF8ECF2, 0xFFFFFF, 0x2A1A22, 0xF0D9E5, 0x2A1A22, 0xA8336E, 0xFFFFFF, 0xE07BAE, false, Glass,
      Glossy}},
    {78,
     u"Windows 7 Black",
     {0x262626, 0x2F2F2F, 0xEFEFEF, 0x3B3B3B, 0xEFEFEF, 0x2E6BB5, 0xFFFFFF, 0x5C9BE0, true, Glass,
      Glossy}},
    {79,
     u"Windows 8",
     {0xF0F0F0, 0xFFFFFF, 0x1E1E1E, 0xE1E1E1, 0x1E1E1E, 0x4F2D7F, 0xFFFFFF, 0x7A4FB5, false, Flat,
      Plain}},
    {80,
     u"Windows 10",
     {0xF0F0F0, 0xFFFFFF, 0x000000, 0xE1E1E1, 0x000000, 0x0063B1, 0xFFFFFF, 0x0078D7, false, Flat,
      Outline}},
    {81,
     u"Windows 10 Modern",
     {0xF9F9F9, 0xFFFFFF, 0x1B1B1B, 0xEFEFEF, 0x1B1B1B, 0x005A9E, 0xFFFFFF, 0x0078D4, false, Flat,
      Plain}},
    {82,
     u"Windows 10 Modern Dark",
     {0x202020, 0x2B2B2B, 0xF2F2F2, 0x333333, 0xF2F2F2, 0x005A9E, 0xFFFFFF, 0x4CC2FF, true, Flat,
      Plain}},
    {83,
     u"Windows 10 Modern Gray",
     {0xE6E6E6, 0xF5F5F5, 0x1B1B1B, 0xD6D6D6, 0x1B1B1B, 0x505050, 0xFFFFFF, 0x767676, false, Flat,
      Plain}},
    {84,
     u"XContact",
     {0xE8E6EF, 0xFFFFFF, 0x221E2E, 0xD5D1E3, 0x221E2E, 0x4B3F8C, 0xFFFFFF, 0x7E6FD1, false,
      Rounded, Raised}},
    {85,
     u"XSystem",
     {0x0E1116, 0x161B22, 0xC9D1D9, 0x21262D, 0xC9D1D9, 0x1F6FEB, 0xFFFFFF, 0x58A6FF, true, Flat,
      Outline}},
});

// Each skin's stored index must equal its position in the array, so findSkin can subscript the
// array directly by the number. A missing, duplicated or out-of-order entry makes the
// static_assert below fail.
constexpr bool indexedInOrder() {
    for (std::size_t i = 0; i < kSkins.size(); ++i)
        if (kSkins[i].index != static_cast<int>(i))
            return false;
    return true;
}
// Also ties the table's length to kSkinCount, the bound that findSkin checks. Adding a skin
// without raising the count, or raising the count without adding a skin, stops the build.
static_assert(kSkins.size() == kSkinCount && indexedInOrder());

} // namespace

// The span views the static table and makes no copy, so it stays valid for the program's whole
// run. Its order is the index order checked above.
std::span<const Skin> builtInSkins() {
    return kSkins;
}

// Returns a pointer into the static table, valid for the program's whole run. A negative or too
// large index gives nullptr, which callers must test before use.
const Skin* findSkin(int index) {
    // Bounds the index by kSkinCount, which the static_assert holds equal to the table's size, so
    // the unchecked subscript below stays inside the array.
    if (index < 0 || index >= kSkinCount)
        return nullptr;
    // The index is known to be non-negative here, so the cast to size_t keeps its value.
    return &kSkins[static_cast<std::size_t>(index)];
}

// Maps a skin index straight to an alert style by number alone, without reading the skin's own
// record. Renumbering or inserting skins therefore needs this switch updated as well. Several
// indices share one style: for example, 43 and 45 both give Office2010Black, and 48 through 51 all
// give Office2013White.
AlertStyle alertStyleForSkin(int skinIndex) {
    using enum AlertStyle;
    switch (skinIndex) {
    // Index 42 is the only one that gives Office2007Luna.
    case 42:
        return Office2007Luna;
    case 43:
    case 45:
        return Office2010Black;
    case 44:
    case 47:
        return Office2010Silver;
    case 46:
        return Office2010Blue;
    case 48:
    case 49:
    case 50:
    case 51:
        return Office2013White;
    case 77:
        return Windows7;
    case 80:
        return Windows8;
    // Every index not listed falls here and gives Terminal. This includes negative numbers and
    // numbers past the table, so an unchecked index still yields a style.
    default:
        return Terminal;
    }
}

// Gives the four colours of an alert style as an AlertColours, brace-initialised in that type's
// member order.
AlertColours alertStyleColours(AlertStyle style) {
    using enum AlertStyle;
    switch (style) {
    case Office2007Luna:
        return {0xE3EFFF, 0xAFD2FF, 0x6593CF, 0x15428B};
    case Office2010Black:
        return {0x5C5C5C, 0x3A3A3A, 0x2B2B2B, 0xF0F0F0};
    case Office2010Silver:
        return {0xF5F6F7, 0xDCE0E5, 0xA5ACB5, 0x3B3B3B};
    case Office2010Blue:
        return {0xEDF3FA, 0xCCDDF0, 0x8BA4C6, 0x1E395B};
    case Office2013White:
        return {0xFFFFFF, 0xFFFFFF, 0xD4D4D4, 0x444444};
    case Windows7:
        return {0xFDFEFF, 0xDDE9F7, 0x7DA2CE, 0x1E1E1E};
    case Windows8:
        return {0xF7F7F7, 0xF7F7F7, 0x9C9C9C, 0x000000};
    // Terminal breaks out instead of returning, so it shares the fallback below with any value
    // outside the enumerators, such as one cast from an unchecked integer. With no default label,
    // the compiler can warn when a style is added to the enum without a case here.
    case Terminal:
        break;
    }
    // Fallback colours, reached by Terminal and by any value that no case matched.
    return {0xF0F0F0, 0xF0F0F0, 0x808080, 0x000000};
}

// Sizes the alert as a fraction of the screen, with a minimum. With letter text it is a quarter of
// the width and a seventh of the height, at least 500 by 150; without, a fifth and a ninth, at
// least 400 by 120. Integer division truncates, so a 1920 by 1080 screen gives 500 by 154 with
// text (480 raised to 500, 154.28 cut to 154). Without text it gives 400 by 120 (384 raised to
// 400, 1080/9 exactly 120). There is no upper bound, and the minimum holds even on a screen
// smaller than it.
AlertSize alertSizeForScreen(int screenWidth, int screenHeight, bool showLetterText) {
    // On 2560 by 1440 this gives 640 by 205 (2560/4, and 1440/7 truncated), both above the
    // minimum.
    if (showLetterText)
        return {std::max(screenWidth / 4, 500), std::max(screenHeight / 7, 150)};
    // On 1280 by 720 the fractions are 256 and 80, both under the floors, so the alert is 400 by
    // 120.
    return {std::max(screenWidth / 5, 400), std::max(screenHeight / 9, 120)};
}

// Builds both halves of the alert's look in one call. The style depends only on the skin index and
// the size only on the screen and the letter-text flag, so a change to either input leaves the
// other half as it was.
AlertLook updateAlertLook(int skinIndex, int screenWidth, int screenHeight, bool showLetterText) {
    return {alertStyleForSkin(skinIndex),
            alertSizeForScreen(screenWidth, screenHeight, showLetterText)};
}

} // namespace qm::core
