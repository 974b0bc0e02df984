/*
 * Runs one of four letter readers on the input, chosen by the first byte. They are header
 * decoding, splitting a whole letter into text parts, decoding a single part under a declared
 * charset and transfer encoding, and the HTML cleaning of UTF-16 text. Every body the readers
 * produce goes through checkBody.
 */
#include "notifier/core/letter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using qm::core::TextPartInfo;

// Charsets and transfer encodings a server may declare, broken ones included.
constexpr const char* kCharsets[] = {"",           "utf-8",      "koi8-r", "windows-1251",
                                     "iso-8859-5", "us-ascii",   "utf-16", "iso-2022-jp",
                                     "utf-7",      "x-nonsense", "UTF-8 ", "gb18030"};
constexpr const char* kEncodings[] = {
    "", "7bit", "8bit", "binary", "base64", "BASE64", "quoted-printable", "x-uuencode"};

// A body must fit within kBodyLength units and start and end on a unit above 32, so no space or
// control character is left at either edge.
void checkBody(const std::u16string& body) {
    if (body.size() > qm::core::kBodyLength)
        __builtin_trap();
    if (!body.empty() && (body.front() <= 32 || body.back() <= 32))
        __builtin_trap();
}

} // namespace

// The first byte chooses the reader; for a text part the next one chooses its charset and
// transfer encoding. The rest is the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // Both leading bytes are skipped even when the reader chosen makes no use of the second.
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 4) {
    case 0:
        qm::core::decodeLetterHeader(bytes);
        break;
    case 1: {
        // Every listed part must carry a section name, and each one is also decoded so that its
        // content reaches the part decoder.
        for (const qm::core::LetterTextPart& part : qm::core::listTextParts(bytes)) {
            if (part.info.section.empty())
                __builtin_trap();
            qm::core::decodeTextPart(part.content, part.info);
        }
        checkBody(qm::core::bodyFromWholeLetter(bytes));
        break;
    }
    case 2: {
        // The low bits of the second byte pick the charset and the high nibble picks the encoding.
        // For example, 0x35 gives 53 % 12 = 5, "us-ascii", and 53 / 16 = 3, "binary".
        const TextPartInfo info{"1", "plain", kCharsets[data[1] % std::size(kCharsets)],
                                kEncodings[(data[1] / 16) % std::size(kEncodings)]};
        checkBody(qm::core::bodyFromParts({qm::core::decodeTextPart(bytes, info)}));
        break;
    }
    default: {
        std::u16string text;
        // Byte pairs become little-endian UTF-16 units, and an odd last byte is dropped.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        const std::u16string clean = qm::core::ochistkaHTML(text);
        // Cleaning may only shorten the text, and it must remove every angle bracket, NUL and
        // carriage return.
        if (clean.size() > text.size() ||
            clean.find_first_of(std::u16string_view(u"<>\0\r", 4)) != std::u16string::npos)
            __builtin_trap();
        checkBody(qm::core::bodyFromParts({text, text}));
        break;
    }
    }
    return 0;
}
