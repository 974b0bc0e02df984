#pragma once

#include "records.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a check reads of a letter: its date, sender, subject and the cleaned start of its text.
// Decoding is tolerant: damaged or hostile input gives empty or partial fields, never an error.
namespace qm::core {

// Characters of a letter's text kept for the alert.
inline constexpr std::size_t kBodyLength = 249;

// Raw bytes fetched of each text part (BODY.PEEK[section]<0.kBodyFetchBytes>). The visible text
// of an HTML-only letter often starts after a style block of 10-25 KB, and base64 adds a third
// to that; 32 KiB covers such letters while a large part still costs only one small read.
// A part cut at this length gives its body from what was fetched.
inline constexpr std::size_t kBodyFetchBytes = 32 * 1024;

struct LetterHeader {
    OptionalTime receivedAt{}; // local time of the Date header; none without a usable one
    std::u16string senderName; // display name of the first From address, trimmed
    std::u16string subject;    // trimmed
};

// Reads the Date, From and Subject of raw header bytes (BODY[HEADER], HEADER.FIELDS (...) or a
// whole letter, of which only the header is read). Encoded words are decoded in any charset
// iconv knows; raw 8-bit text is read as UTF-8 when it is valid UTF-8, else as windows-1251.
// Trimming removes characters with codes 32 and below at both ends.
LetterHeader decodeLetterHeader(std::string_view headerBytes);

// One text part of a letter as a fetch names it.
struct TextPartInfo {
    std::string section;          // IMAP section: "1", "1.2", or "TEXT" for a single-part letter
    std::string subtype;          // "plain", "html" ...
    std::string charset;          // as declared; empty when none
    std::string transferEncoding; // "quoted-printable", "base64", "7bit" ...; empty when none
    friend bool operator==(const TextPartInfo&, const TextPartInfo&) = default;
};

// Whether a body part counts as a text part: media type "text" (any case), not marked as an
// attachment and without a file name. A text file attached to a letter is not its text; parts
// inside a letter attached to a multipart (message/rfc822) are not either. A letter that is only
// a forwarded letter (message/rfc822 as its top part) has the forwarded letter's text parts.
bool isTextPart(std::string_view mediaType, std::string_view disposition, bool hasFileName);

struct LetterTextPart {
    TextPartInfo info;
    std::string content; // the part's bytes, still transfer-encoded, as BODY[section] gives them
};

// The text parts of a letter's bytes (whole, or a prefix of them), in letter order.
std::vector<LetterTextPart> listTextParts(std::string_view letterBytes);

// A text part's bytes as text: transfer decoding, then the declared charset. The bytes may be a
// prefix cut anywhere: an incomplete base64 quantum, quoted-printable escape or multibyte
// sequence at the end is dropped. Invalid sequences become U+FFFD. Without a charset, with
// us-ascii or with one iconv does not know, the text is read as UTF-8 when it is valid UTF-8,
// else as windows-1251 (the usual charset of unlabelled Cyrillic mail).
std::u16string decodeTextPart(std::string_view partBytes, const TextPartInfo& info);

// The body of a letter from its decoded text parts in letter order: each part as lines, each
// line followed by CR LF; OchistkaHTML; LF and CR to blanks; one pass of two blanks to one;
// the first kBodyLength UTF-16 units; trimmed.
std::u16string bodyFromParts(const std::vector<std::u16string>& decodedParts);

// The body of a letter from its bytes (whole, or a prefix of them): from its text parts, or,
// when it has none, from the text before the first boundary of a multipart letter (a letter of
// a single non-text part has no text).
std::u16string bodyFromWholeLetter(std::string_view letterBytes);

// The text without style and script blocks and without tags. While "<style" or "<script"
// (exact case) is left, the first such block is removed through its closing tag, or to the end
// of the text when it has none. Then tags are dropped ("<" to ">"), as are a stray ">", NUL and
// CR; character entities stay.
std::u16string ochistkaHTML(std::u16string_view text);

} // namespace qm::core
