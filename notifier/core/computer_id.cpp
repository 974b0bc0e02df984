/*
 * Builds a machine identifier of nine characters: one letter naming the source, then eight from
 * normalizeIdentifier. computerId tries the sources in a fixed order: disk serial (B), drive
 * identity by eight query methods (C to J), SCSI identify data (K), processor and network adapter
 * together (O), processor alone (P), adapter alone (M), and finally the BIOS date (S). It returns
 * the first result of exactly nine characters. Each step runs under guarded, so a step that throws
 * leaves the identifier as the earlier steps set it.
 */
#include "computer_id.h"

#include "hdd_info.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

namespace qm::core {
namespace {

using platform::DriveQueryMethod;
using platform::MachineFacts;

// Digit-to-letter table of normalizeIdentifier: row i serves the i-th place (0-based) of the first
// nine, the last row every place after them. Changing it changes every identifier already stored.
constexpr std::array<std::u16string_view, 10> kDigitLetters = {
    u"RBFOMYGSTD", u"AMFGHITSJD", u"SCLDRXMEBG", u"MWBOXTRSQD", u"AESKMOXIJD",
    u"TXSGIBWUFN", u"LNIRZVXWYF", u"MTZRNYLCAH", u"OEFLUJSXVG", u"UQILDTMFZP",
};

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// The upper case of the characters that can become "A" to "Z", the same in every locale.
char16_t upperInvariant(char16_t c) {
    // Only ASCII letters and the two characters below are raised; anything else stays as it is and
    // is dropped by normalizeIdentifier unless it is already 0-9 or A-Z.
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - u'a' + u'A');
    if (c == u'\u0131') // dotless i
        return u'I';
    if (c == u'\u017F') // long s
        return u'S';
    return c;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Bytes up to 32 (controls and space) go from both ends; bytes above 127 stay, since they are
// compared as unsigned.
std::string trimmedBytes(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return std::string(text.substr(begin, end - begin));
}

// 8-bit texts of devices: each byte is one character; only "0"-"9" and "A"-"Z" survive
// normalizeIdentifier, so the code page does not matter.
std::u16string fromBytes(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

// Fills from the last place, four bits at a time: 0x1A2B gives "00001A2B".
std::u16string hex8(std::uint32_t v) {
    std::u16string out(8, u'0');
    for (int i = 7; i >= 0; --i, v >>= 4)
        out[static_cast<std::size_t>(i)] = kHexDigits[v & 15];
    return out;
}

std::u16string decimal(std::uint32_t v) {
    const std::string s = std::to_string(v);
    return fromBytes(s);
}

// Runs one step of computerId; a step that throws leaves the identifier as it was.
template <typename Step>
void guarded(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

// Digits are replaced by their place in the whole kept text, before it is cut to eight. For
// "ab-12", kept is "AB12": '1' at place 2 takes row 2 and '2' at place 3 takes row 3.
std::u16string normalizeIdentifier(std::u16string_view s) {
    std::u16string kept;
    for (char16_t c : s) {
        c = upperInvariant(c);
        if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            kept += c;
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (kept[i] <= u'9')
            kept[i] = kDigitLetters[std::min<std::size_t>(i, 9)][kept[i] - u'0'];
    // Keeps the last eight characters.
    if (kept.size() > 8)
        kept.erase(0, kept.size() - 8);
    return kept;
}

// Collects the lowest digit first, then reverses: 0 gives "A", 26 gives "BA", 27 gives "BB".
std::u16string base26(std::uint32_t x) {
    std::u16string out;
    do {
        out += static_cast<char16_t>(u'A' + x % 26);
        x /= 26;
    } while (x != 0);
    std::reverse(out.begin(), out.end());
    return out;
}

// For all-hex text, an odd length gives an empty serial and a length that is not a multiple of
// four gives none. Each group of four digits becomes two bytes in swapped order: "41424344" gives
// "BADC". Other text has its byte pairs swapped and an odd last byte dropped: "hello" gives
// "ehll".
std::optional<std::string> serialFromStorageText(std::string_view text) {
    const std::string t = trimmedBytes(text);
    std::string out;
    if (std::all_of(t.begin(), t.end(), isHexDigit)) {
        if (t.size() % 2 != 0)
            return std::string();
        if (t.size() % 4 != 0)
            return std::nullopt;
        for (std::size_t i = 0; i < t.size(); i += 4) {
            out += static_cast<char>(hexValue(t[i + 2]) * 16 + hexValue(t[i + 3]));
            out += static_cast<char>(hexValue(t[i]) * 16 + hexValue(t[i + 1]));
        }
    } else {
        for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
            out += t[i + 1];
            out += t[i];
        }
    }
    return trimmedBytes(out);
}

// A missing serial yields an empty string, not nullopt, so computerId still sets "B", which is too
// short and lets the next step run.
std::optional<std::string> diskSerial(const MachineFacts& facts) {
    std::optional<std::string> text = facts.storageSerial();
    if (!text)
        return std::string();
    if (const auto nul = text->find('\0'); nul != std::string::npos)
        text->resize(nul);
    return serialFromStorageText(*text);
}

// Reads 40 little-endian 16-bit units, then swaps each pair of neighbouring units.
std::u16string identifyText80(std::span<const std::uint8_t, 80> data) {
    std::u16string units(40, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
        std::swap(units[i], units[i + 1]);
    return units;
}

// Without both leaves 1 and 3 the part is empty. Zeros are dropped along with everything outside
// 1-9 and A-Z. A result of five to seven characters gets kShortProcPrefix in front.
std::u16string processorPart(const MachineFacts& facts) {
    const auto leaf1 = facts.cpuid(1);
    const auto leaf3 = facts.cpuid(3);
    if (!leaf1 || !leaf3)
        return {};
    const std::uint32_t a = leaf1->eax;
    std::u16string t = decimal(a & 15);
    t += kHexDigits[(a >> 4) & 15];
    t += decimal((a >> 8) & 15);
    t += decimal((a >> 12) & 15);
    t += decimal((a >> 16) & 15);
    t += decimal((a >> 20) & 255);
    t += hex8(a) + hex8(leaf3->edx) + hex8(leaf3->ecx);
    std::u16string kept;
    for (char16_t c : t)
        if ((c >= u'1' && c <= u'9') || (c >= u'A' && c <= u'Z'))
            kept += c;
    if (kept.size() > 4 && kept.size() < 8)
        kept.insert(0, kShortProcPrefix);
    return kept;
}

// Each byte is written as two hex digits and then the whole text is reversed, so bytes 0x12 0xAB
// give "BA21".
std::u16string networkAdapterPart(const MachineFacts& facts) {
    const auto address = facts.adapterAddress();
    if (!address)
        return {};
    std::u16string text;
    for (std::uint8_t b : *address) {
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 15];
    }
    std::reverse(text.begin(), text.end());
    return text;
}

std::u16string biosPart(const MachineFacts& facts) {
    const std::string date = facts.biosDate().value_or(std::string());
    std::string kept;
    for (char c : date)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            kept += c;
    // A 32-bit integer when the text is one, else the fixed stand-in.
    std::int64_t value = kept.empty() ? -1 : 0;
    for (char c : kept) {
        // The bound is tested before the next digit is added, so value stays below INT32_MAX * 10
        // + 9 and cannot overflow int64.
        if (c < '0' || c > '9' || value > INT32_MAX) {
            value = -1;
            break;
        }
        value = value * 10 + (c - '0');
    }
    const std::uint32_t l =
        value < 0 || value > INT32_MAX ? kBiosDateFallback : static_cast<std::uint32_t>(value);

    // Absolute values and the product in 32-bit wrap-around arithmetic; without CPUID the
    // signature counts as 0.
    const auto abs32 = [](std::uint32_t v) {
        // 0x80000000 negates to itself under wrap-around.
        return static_cast<std::int32_t>(v) < 0 ? 0u - v : v;
    };
    const auto leaf1 = facts.cpuid(1);
    const std::uint32_t a = abs32(leaf1 ? leaf1->eax : 0u);
    const std::uint32_t m = abs32(l * a + l);
    return normalizeIdentifier(base26(l) + base26(m));
}

std::u16string computerId(const MachineFacts& facts) {
    std::u16string id;
    const auto complete = [&] { return id.size() == 9; };

    guarded([&] {
        if (const auto serial = diskSerial(facts))
            id = u"B" + normalizeIdentifier(fromBytes(*serial));
    });
    if (complete())
        return id;

    guarded([&] {
        DriveIdentityReader info(facts);
        // Tags run from 'C' (k = 0) to 'J' (k = 7). A read whose serial normalizes to fewer than
        // eight characters still overwrites id, and the loop goes on with the next method.
        for (std::uint8_t k = 0; k < 8 && !complete(); ++k) {
            info.setMethod(static_cast<DriveQueryMethod>(k));
            const bool read = static_cast<DriveQueryMethod>(k) == DriveQueryMethod::ByName
                                  ? info.setDeviceName("PhysicalDrive0")
                                  : info.setDrive(DriveSlot::PrimaryMaster);
            if (read)
                id = static_cast<char16_t>(67 + k) + normalizeIdentifier(fromBytes(info.serial()));
        }
    });
    if (complete())
        return id;

    guarded([&] {
        if (const auto data = facts.scsiIdentify())
            id = u"K" + normalizeIdentifier(identifyText80(std::span(*data).first<80>()));
    });
    if (complete())
        return id;

    std::u16string p;
    std::u16string m;
    guarded([&] { p = trimmed(normalizeIdentifier(processorPart(facts))); });
    guarded([&] { m = trimmed(normalizeIdentifier(networkAdapterPart(facts))); });
    // Uses the first four characters of each part only when both are longer than four.
    if (p.size() > 4 && m.size() > 4)
        id = u"O" + p.substr(0, 4) + m.substr(0, 4);
    if (complete())
        return id;

    // This step and the next one complete only when their part has exactly eight characters.
    id = u"P" + p;
    if (complete())
        return id;

    id = u"M" + m;
    if (complete())
        return id;

    // The last step: its result is returned whatever its length.
    guarded([&] { id = u"S" + normalizeIdentifier(biosPart(facts)); });
    return id;
}

} // namespace qm::core
