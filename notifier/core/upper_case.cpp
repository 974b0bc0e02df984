/*
 * Upper-cases UTF-16 text and compares texts without regard to case, using a sorted table of runs
 * of code points that share one offset to their capitals. upperCaseChar finds a code point's run
 * by binary search. upperCaseText and compareTextNoCase walk the text by code point through
 * codePointAt, so a surrogate pair maps as one character and a lone surrogate passes through
 * unchanged. The comparison orders by upper-cased code point, except that Cyrillic capitals take
 * their weights from their position in kCyrillicOrder.
 */
#include "notifier/core/upper_case.h"

#include <algorithm>
#include <cstdint>

namespace qm::core {
namespace {

// A run of characters that map by the same offset: first, first + stride, ... (count of them).
struct CaseRun {
    // The run's lowest code point; runs are searched by this field.
    std::uint32_t first;
    // How many code points belong to the run.
    std::uint16_t count;
    // Step between members: 1 for a contiguous block, 2 for every second code point.
    std::uint8_t stride;
    // Signed amount added to a member to get its capital; capitals may lie below or above.
    std::int32_t delta;
};

// Made by tools/gen_upper_case_table.py; sorted by first.
constexpr CaseRun kUpperRuns[] = {
    // Unicode 14.0.0: 1450 mappings in 200 runs.
    {0x00061, 26, 1, -32},   {0x000B5, 1, 1, 743},    {0x000E0, 23, 1, -32},
    {0x000F8, 7, 1, -32},    {0x000FF, 1, 1, 121},    {0x00101, 24, 2, -1},
    {0x00131, 1, 1, -232},   {0x00133, 3, 2, -1},     {0x0013A, 8, 2, -1},
    {0x0014B, 23, 2, -1},    {0x0017A, 3, 2, -1},     {0x0017F, 1, 1, -300},
    {0x00180, 1, 1, 195},    {0x00183, 2, 2, -1},     {0x00188, 1, 1, -1},
    {0x0018C, 1, 1, -1},     {0x00192, 1, 1, -1},     {0x00195, 1, 1, 97},
    {0x00199, 1, 1, -1},     {0x0019A, 1, 1, 163},    {0x0019E, 1, 1, 130},
    {0x001A1, 3, 2, -1},     {0x001A8, 1, 1, -1},     {0x001AD, 1, 1, -1},
    {0x001B0, 1, 1, -1},     {0x001B4, 2, 2, -1},     {0x001B9, 1, 1, -1},
    {0x001BD, 1, 1, -1},     {0x001BF, 1, 1, 56},     {0x001C5, 1, 1, -1},
    {0x001C6, 1, 1, -2},     {0x001C8, 1, 1, -1},     {0x001C9, 1, 1, -2},
    {0x001CB, 1, 1, -1},     {0x001CC, 1, 1, -2},     {0x001CE, 8, 2, -1},
    {0x001DD, 1, 1, -79},    {0x001DF, 9, 2, -1},     {0x001F2, 1, 1, -1},
    {0x001F3, 1, 1, -2},     {0x001F5, 1, 1, -1},     {0x001F9, 20, 2, -1},
    {0x00223, 9, 2, -1},     {0x0023C, 1, 1, -1},     {0x0023F, 2, 1, 10815},
    {0x00242, 1, 1, -1},     {0x00247, 5, 2, -1},     {0x00250, 1, 1, 10783},
    {0x00251, 1, 1, 10780},  {0x00252, 1, 1, 10782},  {0x00253, 1, 1, -210},
    {0x00254, 1, 1, -206},   {0x00256, 2, 1, -205},   {0x00259, 1, 1, -202},
    {0x0025B, 1, 1, -203},   {0x0025C, 1, 1, 42319},  {0x00260, 1, 1, -205},
    {0x00261, 1, 1, 42315},  {0x00263, 1, 1, -207},   {0x00265, 1, 1, 42280},
    {0x00266, 1, 1, 42308},  {0x00268, 1, 1, -209},   {0x00269, 1, 1, -211},
    {0x0026A, 1, 1, 42308},  {0x0026B, 1, 1, 10743},  {0x0026C, 1, 1, 42305},
    {0x0026F, 1, 1, -211},   {0x00271, 1, 1, 10749},  {0x00272, 1, 1, -213},
    {0x00275, 1, 1, -214},   {0x0027D, 1, 1, 10727},  {0x00280, 1, 1, -218},
    {0x00282, 1, 1, 42307},  {0x00283, 1, 1, -218},   {0x00287, 1, 1, 42282},
    {0x00288, 1, 1, -218},   {0x00289, 1, 1, -69},    {0x0028A, 2, 1, -217},
    {0x0028C, 1, 1, -71},    {0x00292, 1, 1, -219},   {0x0029D, 1, 1, 42261},
    {0x0029E, 1, 1, 42258},  {0x00345, 1, 1, 84},     {0x00371, 2, 2, -1},
    {0x00377, 1, 1, -1},     {0x0037B, 3, 1, 130},    {0x003AC, 1, 1, -38},
    {0x003AD, 3, 1, -37},    {0x003B1, 17, 1, -32},   {0x003C2, 1, 1, -31},
    {0x003C3, 9, 1, -32},    {0x003CC, 1, 1, -64},    {0x003CD, 2, 1, -63},
    {0x003D0, 1, 1, -62},    {0x003D1, 1, 1, -57},    {0x003D5, 1, 1, -47},
    {0x003D6, 1, 1, -54},    {0x003D7, 1, 1, -8},     {0x003D9, 12, 2, -1},
    {0x003F0, 1, 1, -86},    {0x003F1, 1, 1, -80},    {0x003F2, 1, 1, 7},
    {0x003F3, 1, 1, -116},   {0x003F5, 1, 1, -96},    {0x003F8, 1, 1, -1},
    {0x003FB, 1, 1, -1},     {0x00430, 32, 1, -32},   {0x00450, 16, 1, -80},
    {0x00461, 17, 2, -1},    {0x0048B, 27, 2, -1},    {0x004C2, 7, 2, -1},
    {0x004CF, 1, 1, -15},    {0x004D1, 48, 2, -1},    {0x00561, 38, 1, -48},
    {0x010D0, 43, 1, 3008},  {0x010FD, 3, 1, 3008},   {0x013F8, 6, 1, -8},
    {0x01C80, 1, 1, -6254},  {0x01C81, 1, 1, -6253},  {0x01C82, 1, 1, -6244},
    {0x01C83, 2, 1, -6242},  {0x01C85, 1, 1, -6243},  {0x01C86, 1, 1, -6236},
    {0x01C87, 1, 1, -6181},  {0x01C88, 1, 1, 35266},  {0x01D79, 1, 1, 35332},
    {0x01D7D, 1, 1, 3814},   {0x01D8E, 1, 1, 35384},  {0x01E01, 75, 2, -1},
    {0x01E9B, 1, 1, -59},    {0x01EA1, 48, 2, -1},    {0x01F00, 8, 1, 8},
    {0x01F10, 6, 1, 8},      {0x01F20, 8, 1, 8},      {0x01F30, 8, 1, 8},
    {0x01F40, 6, 1, 8},      {0x01F51, 4, 2, 8},      {0x01F60, 8, 1, 8},
    {0x01F70, 2, 1, 74},     {0x01F72, 4, 1, 86},     {0x01F76, 2, 1, 100},
    {0x01F78, 2, 1, 128},    {0x01F7A, 2, 1, 112},    {0x01F7C, 2, 1, 126},
    {0x01F80, 8, 1, 8},      {0x01F90, 8, 1, 8},      {0x01FA0, 8, 1, 8},
    {0x01FB0, 2, 1, 8},      {0x01FB3, 1, 1, 9},      {0x01FBE, 1, 1, -7205},
    {0x01FC3, 1, 1, 9},      {0x01FD0, 2, 1, 8},      {0x01FE0, 2, 1, 8},
    {0x01FE5, 1, 1, 7},      {0x01FF3, 1, 1, 9},      {0x0214E, 1, 1, -28},
    {0x02170, 16, 1, -16},   {0x02184, 1, 1, -1},     {0x024D0, 26, 1, -26},
    {0x02C30, 48, 1, -48},   {0x02C61, 1, 1, -1},     {0x02C65, 1, 1, -10795},
    {0x02C66, 1, 1, -10792}, {0x02C68, 3, 2, -1},     {0x02C73, 1, 1, -1},
    {0x02C76, 1, 1, -1},     {0x02C81, 50, 2, -1},    {0x02CEC, 2, 2, -1},
    {0x02CF3, 1, 1, -1},     {0x02D00, 38, 1, -7264}, {0x02D27, 1, 1, -7264},
    {0x02D2D, 1, 1, -7264},  {0x0A641, 23, 2, -1},    {0x0A681, 14, 2, -1},
    {0x0A723, 7, 2, -1},     {0x0A733, 31, 2, -1},    {0x0A77A, 2, 2, -1},
    {0x0A77F, 5, 2, -1},     {0x0A78C, 1, 1, -1},     {0x0A791, 2, 2, -1},
    {0x0A794, 1, 1, 48},     {0x0A797, 10, 2, -1},    {0x0A7B5, 8, 2, -1},
    {0x0A7C8, 2, 2, -1},     {0x0A7D1, 1, 1, -1},     {0x0A7D7, 2, 2, -1},
    {0x0A7F6, 1, 1, -1},     {0x0AB53, 1, 1, -928},   {0x0AB70, 80, 1, -38864},
    {0x0FF41, 26, 1, -32},   {0x10428, 40, 1, -40},   {0x104D8, 36, 1, -40},
    {0x10597, 11, 1, -39},   {0x105A3, 15, 1, -39},   {0x105B3, 7, 1, -39},
    {0x105BB, 2, 1, -39},    {0x10CC0, 51, 1, -64},   {0x118C0, 32, 1, -32},
    {0x16E60, 32, 1, -32},   {0x1E922, 34, 1, -34},
};

constexpr bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The code point at pos and how many units it takes; a lone surrogate stands for itself.
char32_t codePointAt(std::u16string_view text, std::size_t pos, std::size_t& units) {
    const char16_t u = text[pos];
    // A pair is formed only when a high surrogate is followed by a low one. A high surrogate at
    // the end or before anything else is returned alone with units = 1, so callers always advance.
    if (isHighSurrogate(u) && pos + 1 < text.size() && isLowSurrogate(text[pos + 1])) {
        units = 2;
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[pos + 1]) - 0xDC00);
    }
    units = 1;
    return u;
}

// The inverse of codePointAt. A lone surrogate is below 0x10000 and is written back as the single
// unit it was.
void append(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// The Cyrillic capitals in the order of the three alphabets merged; they take the weights from
// U+0410 on. After upper-casing no small letter of U+0430..U+045F is left to clash with them.
constexpr char16_t kCyrillicOrder[] = u"АБВГҐДЕЁЄЖЗИІЇЙКЛМНОПРСТУЎФХЦЧШЩЪЫЬЭЮЯ";

// Capitals from U+0400 to U+042F, and U+0490, that appear in kCyrillicOrder get 0x0410 plus their
// index, so the letter at index 4 sorts right after the one at index 3 whatever their code points.
// Any code point in that range not in the list, and every other code point, keeps its own value.
char32_t sortWeight(char32_t upper) {
    if ((upper >= 0x0400 && upper <= 0x042F) || upper == 0x0490) {
        const std::u16string_view order(kCyrillicOrder);
        const std::size_t at = order.find(static_cast<char16_t>(upper));
        if (at != std::u16string_view::npos)
            return 0x0410 + static_cast<char32_t>(at);
    }
    return upper;
}

} // namespace

char32_t upperCaseChar(char32_t c) {
    const auto* end = std::end(kUpperRuns);
    // upper_bound finds the first run starting above c; stepping back gives the last run starting
    // at or below it. If c lies below every run, it has no mapping.
    const auto* run = std::upper_bound(std::begin(kUpperRuns), end, c,
                                       [](char32_t v, const CaseRun& r) { return v < r.first; });
    if (run == std::begin(kUpperRuns))
        return c;
    --run;
    const std::uint32_t offset = c - run->first;
    // c must sit on the run's stride and within its count. Example for a run with stride 2 and
    // count 3: offset 4 gives 4 % 2 = 0 and 4 / 2 = 2 < 3, so it maps; offset 6 gives 3 >= 3, and
    // offset 3 is off the stride, so both stay unchanged.
    if (offset % run->stride != 0 || offset / run->stride >= run->count)
        return c;
    // Adding through a signed 64-bit value lets a negative delta lower c without unsigned
    // wraparound.
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
}

std::u16string upperCaseText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    // units is set by codePointAt inside the body before pos advances, so each pass moves by 1 or
    // 2 units; its initial 0 is never used.
    for (std::size_t pos = 0, units = 0; pos < text.size(); pos += units) {
        append(out, upperCaseChar(codePointAt(text, pos, units))); // no surrogate has a case
    }
    return out;
}

// Returns -1, 0 or 1 by comparing the sort weights of upper-cased code points one at a time. If
// one text runs out first, the shorter sorts first: "ab" against "ABC" gives -1.
int compareTextNoCase(std::u16string_view a, std::u16string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        std::size_t ua = 0;
        std::size_t ub = 0;
        const char32_t wa = sortWeight(upperCaseChar(codePointAt(a, i, ua)));
        const char32_t wb = sortWeight(upperCaseChar(codePointAt(b, j, ub)));
        if (wa != wb)
            return wa < wb ? -1 : 1;
        i += ua;
        j += ub;
    }
    // Every weight so far was equal, so the text with code points left over is the greater one.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace qm::core
