#pragma once

#include "notifier/core/state_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qm::core::test_images {

// An encoder of our own for images built by hand, so the reader is checked against the layout
// rather than against its own writer.
class Image {
public:
    Image& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Image& i32(std::int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Image& f64(double v) {
        std::uint64_t u = 0;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    Image& slot(std::u16string_view text) {
        const std::size_t length = 4 * text.size();
        b.push_back(static_cast<std::uint8_t>(length));
        b.push_back(static_cast<std::uint8_t>(length >> 8));
        for (char16_t c : text) {
            b.push_back(static_cast<std::uint8_t>(c));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        b.insert(b.end(), 2 * text.size(), 0);
        return *this;
    }
    Image& version(std::string_view v) {
        u8(static_cast<std::uint8_t>(v.size() + 1)).u8(static_cast<std::uint8_t>(v.size()));
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Image& tail(std::string_view v) {
        b.insert(b.end(), kReservedBytes, 0);
        for (int i = 0; i < 4; ++i)
            slot(std::u16string(v.begin(), v.end()));
        return u8(static_cast<std::uint8_t>(v.size() + 1));
    }
    std::vector<std::uint8_t> b;
};

// A "2.19a" image as an earlier version wrote it: passwords in the clear, no security fields.
inline std::vector<std::uint8_t> olderImage() {
    Image i;
    i.version("2.19a").u8(12).i32(120).u8(1).slot(u"mail.wav").i32(640).i32(480).u8(3).i32(90);
    i.u8(1).u8(1).u8(1).u8(0).i32(7).slot(u"AXYZWVUTS").u8(1);
    i.i32(0).slot(u"mail.ru").slot(u"imap.mail.ru").i32(993);
    i.i32(0).slot(u"yandex.ru").slot(u"https://mail.yandex.ru").slot(u"ivan").slot(u"pa$$");
    i.slot(u"imap.yandex.ru").i32(993);
    i.i32(0).slot(u"Встреча").f64(0.5).i32(45000).u8(0x8A);
    i.i32(10).u8(1).u8(0).u8(1).slot(u"bell.wav").u8(0).i32(9).u8(2).slot(u"lang.lng");
    i.u8(1).slot(u"start-pass");
    i.tail("2.19a");
    return i.b;
}

// An LZSS stream made by hand whose image is `prefix`, then `entry` over and over up to `size`
// bytes: the entry once as literals, then matches as long as 16-bit length fields allow, so a few
// kilobytes declare hundreds of megabytes. Our own encoder, with its 4-bit lengths, never goes
// beyond 18 bytes a match.
inline std::vector<std::uint8_t> repeatStream(std::vector<std::uint8_t> prefix,
                                              const std::vector<std::uint8_t>& entry,
                                              std::uint32_t size) {
    constexpr int kWindowBits = 4;  // offsets up to 18: room for an entry of 8 bytes
    constexpr int kLengthBits = 16; // matches up to 65538 bytes
    constexpr std::uint32_t kMinMatch = 3;
    std::vector<std::uint8_t> out = {'L',
                                     'Z',
                                     'S',
                                     'S',
                                     static_cast<std::uint8_t>(size >> 24),
                                     static_cast<std::uint8_t>(size >> 16),
                                     static_cast<std::uint8_t>(size >> 8),
                                     static_cast<std::uint8_t>(size),
                                     kWindowBits,
                                     kLengthBits};
    std::uint64_t pending = 0;
    int pendingBits = 0;
    auto put = [&](std::uint32_t value, int count) {
        pending = pending << count | (value & ((1ull << count) - 1));
        pendingBits += count;
        while (pendingBits >= 8) {
            pendingBits -= 8;
            out.push_back(static_cast<std::uint8_t>(pending >> pendingBits));
        }
    };
    prefix.insert(prefix.end(), entry.begin(), entry.end());
    for (std::uint8_t b : prefix) {
        put(0, 1);
        put(b, 8);
    }
    for (std::uint32_t made = static_cast<std::uint32_t>(prefix.size()); made < size;) {
        const std::uint32_t length =
            std::min<std::uint32_t>(size - made, (1u << kLengthBits) - 1 + kMinMatch);
        put(1, 1);
        put(static_cast<std::uint32_t>(entry.size()) - kMinMatch, kWindowBits);
        put(length - kMinMatch, kLengthBits);
        made += length;
    }
    put(0, 16); // the end marker, then padding to a whole 16-bit word
    put(0, (16 - pendingBits) % 16);
    if (out.size() % 2 != 0)
        put(0, 8);
    return out;
}

// The options of a "2.19b" image of defaults, up to the server directory's count.
inline Image optionsBeforeDirectory() {
    Image i;
    i.b.reserve(64); // also keeps GCC's overflow warning from misreading the first push_back
    i.version("2.19b").u8(1).i32(300).u8(0).slot(u"").i32(0).i32(0).u8(0).i32(10);
    i.u8(0).u8(0).u8(0).u8(0).i32(1).slot(u"").u8(0);
    return i;
}

// That image with `entries` empty directory entries (8 bytes each), as a stream of a few
// kilobytes.
inline std::vector<std::uint8_t> emptyDirectoryImage(std::uint32_t entries) {
    Image i = optionsBeforeDirectory();
    i.i32(static_cast<std::int32_t>(entries) - 1);
    Image entry;
    entry.slot(u"").slot(u"").i32(993);
    return repeatStream(i.b, entry.b, static_cast<std::uint32_t>(i.b.size()) + 8 * entries);
}

// The same image filling `size` bytes.
inline std::vector<std::uint8_t> directoryBomb(std::uint32_t size) {
    const auto header = static_cast<std::uint32_t>(optionsBeforeDirectory().b.size()) + 4;
    return emptyDirectoryImage((size - header) / 8);
}

} // namespace qm::core::test_images
