#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace qm::core {

// Colours are 0xRRGGBB.
using Rgb = std::uint32_t;

enum class FrameStyle : std::uint8_t {
    Flat,     // thin one-colour border, square corners
    Rounded,  // rounded corners, soft shadow
    Glass,    // translucent gradient caption
    Classic,  // bevelled 3-D border
    Metallic, // brushed-metal caption
};

enum class ButtonStyle : std::uint8_t {
    Plain,    // fill only
    Gradient, // vertical gradient from the button colour
    Glossy,   // gradient with a light upper half
    Raised,   // bevelled 3-D
    Outline,  // accent-coloured border on the window colour
};

// What a skin makes of the window: enough for a palette and a style sheet.
struct SkinLook {
    Rgb window = 0xF0F0F0;
    Rgb base = 0xFFFFFF; // text fields and lists
    Rgb text = 0x000000; // on window and base
    Rgb button = 0xE1E1E1;
    Rgb buttonText = 0x000000;
    Rgb highlight = 0x0063B1;
    Rgb highlightedText = 0xFFFFFF;
    Rgb accent = 0x0078D7; // focus frames, caption, check marks
    bool dark = false;
    FrameStyle frame = FrameStyle::Flat;
    ButtonStyle buttons = ButtonStyle::Plain;
};

struct Skin {
    int index = 0;
    std::u16string_view name;
    SkinLook look;
};

inline constexpr int kSkinCount = 86;
inline constexpr int kDefaultSkinIndex = 81; // "Windows 10 Modern"
inline constexpr std::u16string_view kSkinDialogTitle = u"Выбор скина";

// The skin list (`SkinList2`), position = skin index.
std::span<const Skin> builtInSkins();

// The skin of an index; none outside 0 to 85 (a damaged setting keeps the current skin).
const Skin* findSkin(int index);

// The desktop alert's colour styles.
enum class AlertStyle {
    Office2007Luna,
    Office2010Black,
    Office2010Silver,
    Office2010Blue,
    Office2013White,
    Windows7,
    Windows8,
    Terminal,
};

AlertStyle alertStyleForSkin(int skinIndex);

// Colours the alert is drawn with in a style: a vertical gradient, a border and its text.
struct AlertColours {
    Rgb top = 0;
    Rgb bottom = 0;
    Rgb border = 0;
    Rgb text = 0;
};
AlertColours alertStyleColours(AlertStyle style);

struct AlertSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const AlertSize&, const AlertSize&) = default;
};

// The alert's size on a screen: a quarter of its width and a seventh of its height, at least
// 500 x 150, with letter text shown; a fifth and a ninth, at least 400 x 120, without.
AlertSize alertSizeForScreen(int screenWidth, int screenHeight, bool showLetterText);

struct AlertLook {
    AlertStyle style = AlertStyle::Terminal;
    AlertSize size;
};

// The alert's style from the skin and its size from the screen.
AlertLook updateAlertLook(int skinIndex, int screenWidth, int screenHeight, bool showLetterText);

} // namespace qm::core
