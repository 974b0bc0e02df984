/*
 * Reads the fixed-column IMAP server directory, carries a built-in copy of it and maps a chosen
 * list item to a host and port. parseImapDirectory finds whole lines on the raw bytes within the
 * byte and entry caps. It then decides once, for the whole used text, between UTF-8 and Latin-1.
 * Each widened line goes to parseImapDirectoryLine, which cuts the columns and reads the port with
 * readImapPort. The stored list holds owned entries that setImapDirectory fills and that
 * needsImapDownload and chosenImapServer read.
 */
#include "notifier/core/imap_directory.h"

#include "notifier/core/accounts.h"
#include "notifier/core/text.h"

#include <algorithm>
#include <limits>

namespace qm::core {
namespace {

constexpr std::size_t kUrlColumns = 29;  // columns 1..29
constexpr std::size_t kHostColumns = 40; // columns 30..69
// The zero-based index of column 70, where the port text starts and runs to the line's end.
constexpr std::size_t kPortColumn = kUrlColumns + kHostColumns;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Common providers of this program's users first, then the international ones. Only hosts the
// providers document for IMAP over TLS on 993.
constexpr std::string_view kBuiltInDirectory =
    "mail.ru                      imap.mail.ru                            993\n"
    "bk.ru                        imap.mail.ru                            993\n"
    "inbox.ru                     imap.mail.ru                            993\n"
    "list.ru                      imap.mail.ru                            993\n"
    "internet.ru                  imap.mail.ru                            993\n"
    "yandex.ru                    imap.yandex.ru                          993\n"
    "ya.ru                        imap.yandex.ru                          993\n"
    "yandex.by                    imap.yandex.ru                          993\n"
    "yandex.ua                    imap.yandex.ru                          993\n"
    "yandex.kz                    imap.yandex.ru                          993\n"
    "yandex.com                   imap.yandex.com                         993\n"
    "rambler.ru                   imap.rambler.ru                         993\n"
    "ukr.net                      imap.ukr.net                            993\n"
    "i.ua                         imap.i.ua                               993\n"
    "gmail.com                    imap.gmail.com                          993\n"
    "googlemail.com               imap.gmail.com                          993\n"
    "outlook.com                  outlook.office365.com                   993\n"
    "hotmail.com                  outlook.office365.com                   993\n"
    "live.com                     outlook.office365.com                   993\n"
    "msn.com                      outlook.office365.com                   993\n"
    "yahoo.com                    imap.mail.yahoo.com                     993\n"
    "ymail.com                    imap.mail.yahoo.com                     993\n"
    "icloud.com                   imap.mail.me.com                        993\n"
    "me.com                       imap.mail.me.com                        993\n"
    "mac.com                      imap.mail.me.com                        993\n"
    "aol.com                      imap.aol.com                            993\n"
    "gmx.com                      imap.gmx.com                            993\n"
    "gmx.net                      imap.gmx.net                            993\n"
    "gmx.de                       imap.gmx.net                            993\n"
    "web.de                       imap.web.de                             993\n"
    "mail.com                     imap.mail.com                           993\n"
    "zoho.com                     imap.zoho.com                           993\n"
    "fastmail.com                 imap.fastmail.com                       993\n";

// A start past the line's end gives an empty view, and substr shortens count to what is left, so a
// 35-unit line has a 6-unit host column.
std::u16string_view columns(std::u16string_view line, std::size_t from, std::size_t count) {
    if (from >= line.size())
        return {};
    return line.substr(from, count);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes the length, its payload bits and the least code point that length
        // may carry; a stray continuation byte or a lead of 0xF8 and up is refused.
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if ((b & 0xE0) == 0xC0) {
            length = 2, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3F);
        }
        // E.g. C0 80 decodes to 0, below the 0x80 a two-byte form needs, so it is refused as
        // overlong; ED A0 80 gives 0xD800, a surrogate.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Each byte becomes the unit of the same value, e.g. 0xE9 gives U+00E9; the cast through unsigned
// char keeps high bytes from turning negative.
std::u16string latin1(std::string_view s) {
    std::u16string out(s.size(), u'\0');
    std::transform(s.begin(), s.end(), out.begin(),
                   [](char b) { return static_cast<char16_t>(static_cast<unsigned char>(b)); });
    return out;
}

bool sameEntries(const ImapList& list, const std::vector<ImapDirectoryEntry>& entries) {
    return list.size() == entries.size() &&
           std::equal(list.begin(), list.end(), entries.begin(), [](const auto& a, const auto& b) {
               return a->domain == b.domain && a->host == b.host && a->port == b.port;
           });
}

} // namespace

// The value grows in 64 bits and is checked after every digit against 2147483647, or 2147483648
// after a minus, so "-2147483648" is read but "2147483648" gives 993, as do a lone sign, blank
// text or any non-digit. Range is left to callers: "-5" comes back as -5.
std::int32_t readImapPort(std::u16string_view text) {
    const std::u16string t = trimmed(text);
    std::size_t i = 0;
    const bool negative = !t.empty() && t[0] == u'-';
    if (!t.empty() && (t[0] == u'-' || t[0] == u'+'))
        i = 1;
    if (i == t.size())
        return kDefaultImapPort;
    std::int64_t value = 0;
    const std::int64_t limit = negative ? -std::int64_t{std::numeric_limits<std::int32_t>::min()}
                                        : std::numeric_limits<std::int32_t>::max();
    for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9')
            return kDefaultImapPort;
        value = value * 10 + (t[i] - u'0');
        if (value > limit)
            return kDefaultImapPort;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

ImapDirectoryEntry parseImapDirectoryLine(std::u16string_view line) {
    ImapDirectoryEntry entry;
    entry.domain = trimmed(columns(line, 0, kUrlColumns));
    entry.host = trimmed(columns(line, kUrlColumns, kHostColumns));
    // A line of 69 units or fewer has no port text and gets 993.
    entry.port =
        line.size() > kPortColumn ? readImapPort(line.substr(kPortColumn)) : kDefaultImapPort;
    return entry;
}

ImapDirectoryParse parseImapDirectory(std::string_view bytes) {
    ImapDirectoryParse result;
    // usedBytes counts from the start of bytes, BOM included.
    const std::size_t start = bytes.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    const std::size_t window = std::min(bytes.size(), kMaxDirectoryBytes);

    // Line bounds first: the breaks are ASCII whatever the encoding.
    struct Span {
        std::size_t from;
        std::size_t to;
    };
    std::vector<Span> lines;
    std::size_t pos = std::min(start, window);
    std::size_t used = pos;
    while (pos < window && lines.size() < kMaxDirectoryEntries) {
        std::size_t end = pos;
        while (end < window && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        std::size_t next = end;
        if (end < window) {
            next = end + 1;
            // Dropping the line when its CR is the last byte inside the cap and the LF lies just
            // beyond keeps usedBytes from ending between the two bytes of one break.
            if (bytes[end] == '\r') {
                if (next < window && bytes[next] == '\n')
                    ++next;
                else if (next == window && window < bytes.size() && bytes[next] == '\n')
                    break; // the LF of this break lies beyond the cap: leave the line out
            }
        } else if (window < bytes.size()) {
            break; // the cap cut this line: only whole lines count
        }
        // The span leaves the break out; a break as the last byte of the input leaves pos at
        // window, so no empty line follows it.
        lines.push_back({pos, end});
        pos = next;
        used = next;
    }
    result.usedBytes = used;
    // Also true when only the entry cap stopped the loop: 10001 short lines give 10000 entries.
    result.truncated = used < bytes.size();

    // One bad byte on any used line makes every line Latin-1.
    const std::string_view text = bytes.substr(start, used - std::min(start, used));
    const bool utf8 = isValidUtf8(text);
    result.entries.reserve(lines.size());
    for (const Span& span : lines) {
        const std::string_view raw = bytes.substr(span.from, span.to - span.from);
        result.entries.push_back(parseImapDirectoryLine(utf8 ? fromUtf8(raw) : latin1(raw)));
    }
    return result;
}

std::string_view builtInImapDirectory() {
    return kBuiltInDirectory;
}

std::vector<ImapDirectoryEntry> builtInImapEntries() {
    return parseImapDirectory(kBuiltInDirectory).entries;
}

bool needsImapDownload(const ImapList& list) {
    // Compared entry by entry and in order, so any difference in a domain, host, port or the order
    // makes the list count as downloaded.
    return list.empty() || sameEntries(list, builtInImapEntries());
}

void setImapDirectory(ImapList& list, std::vector<ImapDirectoryEntry> entries) {
    list.clear();
    list.reserve(entries.size());
    for (ImapDirectoryEntry& entry : entries)
        list.push_back(std::make_unique<ImapDirectoryEntry>(std::move(entry)));
}

std::optional<ImapServerChoice> chosenImapServer(const ImapList& list, int index) {
    // Checked before the cast, so the -1 of no choice never wraps to a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return std::nullopt;
    const ImapDirectoryEntry& entry = *list[static_cast<std::size_t>(index)];
    // Only the port is clamped; the host is passed as stored, even when blank.
    return ImapServerChoice{.host = entry.host,
                            .port = std::clamp(entry.port, kPortFieldMin, kPortFieldMax)};
}

} // namespace qm::core
