// Letters through GMime. GMime brings GLib along, so it stays inside this file.
#include "letter.h"

#include "sntp.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <gmime/gmime.h>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <optional>

namespace qm::core {
namespace {

// Read as the charset of 8-bit text that does not say which one it is and is not UTF-8.
constexpr char kFallbackCharset[] = "windows-1251";
// Deeper nesting than this is not a letter anyone wrote; its parts are not looked at.
constexpr int kMaxNesting = 32;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct IconvClose {
    using pointer = iconv_t;
    void operator()(iconv_t cd) const { g_mime_iconv_close(cd); }
};
using IconvPtr = std::unique_ptr<void, IconvClose>;

// GMime's global state and the parser options every letter is read with, made once for the
// process (the check worker and the fuzz harness call in from any thread).
GMimeParserOptions* parserOptions() {
    static std::once_flag once;
    static GMimeParserOptions* options = nullptr;
    std::call_once(once, [] {
        g_mime_init();
        options = g_mime_parser_options_new();
        static const char* fallback[] = {"utf-8", kFallbackCharset, nullptr};
        g_mime_parser_options_set_fallback_charsets(options, fallback);
    });
    return options;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
    return out;
}

std::string_view trimmedAscii(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.remove_suffix(1);
    return text;
}

bool isHeaderBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// GMime 3.2 joins the payloads of adjacent base64 encoded words before decoding them, and its
// decoder stops at the first word's padding: "=?utf-8?B?0J/RgNC40LI=?= =?utf-8?B?0LXRgg==?="
// loses its second word. Long Cyrillic subjects come split like that every day, so each base64
// word is rewritten as the quoted-printable word of the same bytes, which GMime joins soundly
// (a character split between two words included).
std::string bWordsAsQWords(std::string_view header) {
    std::string out;
    out.reserve(header.size() + header.size() / 2);
    std::size_t done = 0;
    std::size_t from = 0;
    while ((from = header.find("=?", from)) != std::string_view::npos) {
        from += 2;
        std::size_t p = from;
        while (p < header.size() && header[p] != '?' && !isHeaderBlank(header[p]))
            ++p;
        if (p == from || p + 3 > header.size() || header[p] != '?' ||
            (header[p + 1] != 'B' && header[p + 1] != 'b') || header[p + 2] != '?')
            continue;
        const std::size_t payload = p + 3;
        const std::size_t end = header.find("?=", payload);
        if (end == std::string_view::npos)
            break;
        const std::string_view text = header.substr(payload, end - payload);
        if (std::any_of(text.begin(), text.end(),
                        [](char c) { return c == '?' || isHeaderBlank(c); }))
            continue;

        std::string bytes(text.size(), '\0');
        int state = 0;
        guint32 save = 0;
        bytes.resize(g_mime_encoding_base64_decode_step(
            reinterpret_cast<const unsigned char*>(text.data()), text.size(),
            reinterpret_cast<unsigned char*>(bytes.data()), &state, &save));
        out.append(header.substr(done, p + 1 - done));
        out += "Q?";
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (g_ascii_isalnum(static_cast<char>(b))) {
                out += c;
            } else {
                out += '=';
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        }
        out += "?=";
        done = end + 2;
        from = done;
    }
    out.append(header.substr(done));
    return out;
}

GPtr<GMimeMessage> parseMessage(std::string_view bytes) {
    GMimeParserOptions* options = parserOptions();
    GPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(bytes.data(), static_cast<size_t>(bytes.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    return GPtr<GMimeMessage>(g_mime_parser_construct_message(parser.get(), options));
}

std::u16string fromGMimeText(const char* text) {
    return text == nullptr ? std::u16string() : fromUtf8(text);
}

// The display name of the first mailbox of the list; a group stands for its first member.
std::u16string firstName(InternetAddressList* list, int depth = 0) {
    if (list == nullptr || internet_address_list_length(list) < 1 || depth > kMaxNesting)
        return {};
    InternetAddress* first = internet_address_list_get_address(list, 0);
    if (INTERNET_ADDRESS_IS_GROUP(first))
        return firstName(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(first)),
                         depth + 1);
    return fromGMimeText(internet_address_get_name(first));
}

// The sender's name when GMime finds no address in From: a bounce is often "MAILER DAEMON <>",
// and an empty address makes GMime drop the mailbox, name and all. Each empty address is read
// as a placeholder one so that GMime still reads the name (quotes and encoded words included);
// only the name is kept.
std::u16string nameBesideEmptyAddress(GMimeMessage* message) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(GMIME_OBJECT(message));
    GMimeHeader* from = headers ? g_mime_header_list_get_header(headers, "From") : nullptr;
    const char* raw = from ? g_mime_header_get_raw_value(from) : nullptr;
    if (raw == nullptr)
        return {};
    const std::string_view value(raw);
    std::string rewritten;
    rewritten.reserve(value.size() + 16);
    bool any = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        rewritten += value[i];
        if (value[i] != '<')
            continue;
        std::size_t end = i + 1;
        while (end < value.size() && isHeaderBlank(value[end]))
            ++end;
        if (end < value.size() && value[end] == '>') {
            rewritten += "empty@invalid";
            i = end - 1;
            any = true;
        }
    }
    if (!any)
        return {};
    const GPtr<InternetAddressList> list(
        internet_address_list_parse(parserOptions(), rewritten.c_str()));
    return firstName(list.get());
}

enum class Conversion { Complete, Invalid };

// Converts from `charset` to UTF-8 with iconv. An invalid sequence becomes U+FFFD; an
// incomplete one at the end (a cut prefix) is dropped. Nothing when iconv does not know the
// charset.
std::optional<std::string> convertToUtf8(std::string_view bytes, const char* charset,
                                         Conversion* outcome = nullptr) {
    const iconv_t raw = g_mime_iconv_open("UTF-8", charset);
    if (raw == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    const IconvPtr cd(raw);
    ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);

    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    bool invalid = false;
    while (inLeft > 0) {
        char* to = buffer;
        size_t toLeft = sizeof buffer;
        const size_t rc = ::iconv(cd.get(), &in, &inLeft, &to, &toLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(to - buffer));
        if (rc != static_cast<size_t>(-1) || error == E2BIG)
            continue;
        if (error == EILSEQ) {
            out += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
            invalid = true;
        } else {
            break; // EINVAL: the input ends inside a sequence
        }
    }
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    ::iconv(cd.get(), nullptr, nullptr, &to, &toLeft); // the shift back of stateful charsets
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (outcome != nullptr)
        *outcome = invalid ? Conversion::Invalid : Conversion::Complete;
    return out;
}

// Text of an unknown charset: UTF-8 when it is valid UTF-8, else the fallback charset.
std::string utf8OfUnlabelled(std::string_view bytes) {
    Conversion outcome = Conversion::Complete;
    std::optional<std::string> utf8 = convertToUtf8(bytes, "UTF-8", &outcome);
    if (utf8 && outcome == Conversion::Complete)
        return std::move(*utf8);
    if (std::optional<std::string> legacy = convertToUtf8(bytes, kFallbackCharset))
        return std::move(*legacy);
    return std::string(bytes);
}

bool isUsAscii(const std::string& lowered) {
    return lowered == "us-ascii" || lowered == "ascii" || lowered == "ansi_x3.4-1968" ||
           lowered == "iso646-us";
}

std::string transferDecoded(std::string_view bytes, std::string_view transferEncoding) {
    const std::string name = lowered(trimmedAscii(transferEncoding));
    const GMimeContentEncoding encoding = g_mime_content_encoding_from_string(name.c_str());
    if (encoding != GMIME_CONTENT_ENCODING_BASE64 &&
        encoding != GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE)
        return std::string(bytes); // 7bit, 8bit, binary or unknown: the bytes as they are
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    std::string out(g_mime_encoding_outlen(&state, bytes.size()), '\0');
    // A cut quantum or escape stays in the state and is dropped: nothing follows to finish it.
    const size_t n = g_mime_encoding_step(&state, bytes.data(), bytes.size(), out.data());
    out.resize(std::min(n, out.size()));
    return out;
}

std::string streamBytes(GMimeStream* stream) {
    if (stream == nullptr)
        return {};
    GPtr<GMimeStream> copy(g_mime_stream_mem_new());
    g_mime_stream_reset(stream);
    if (g_mime_stream_write_to_stream(stream, copy.get()) < 0)
        return {};
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(copy.get()));
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

std::string subSection(const std::string& section, int index) {
    const std::string number = std::to_string(index + 1);
    return section.empty() ? number : section + "." + number;
}

// A letter that is only a forwarded letter (message/rfc822 as its top part) has that letter's
// text, as mail programs show it; a letter attached inside a multipart keeps its text to itself.
// The forwarded letter's body is section 1.1 when it is a single part, 1.1, 1.2 ... are its
// parts when it is a multipart (and so on down a chain of forwards).
GMimeObject* forwardedBody(GMimeObject* object) {
    if (!GMIME_IS_MESSAGE_PART(object))
        return nullptr;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    if (type == nullptr || !g_mime_content_type_is_type(type, "message", "rfc822"))
        return nullptr;
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    return inner ? g_mime_message_get_mime_part(inner) : nullptr;
}

// `top`: the object is the letter's top part, or the top part of the letter it only forwards.
void collectTextParts(GMimeObject* object, const std::string& section, int depth, bool top,
                      std::vector<LetterTextPart>& out) {
    if (object == nullptr || depth > kMaxNesting)
        return;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            collectTextParts(g_mime_multipart_get_part(multipart, i), subSection(section, i),
                             depth + 1, false, out);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeObject* body = top ? forwardedBody(object) : nullptr;
        if (body == nullptr)
            return; // an attached letter and whatever it holds
        const std::string own = section.empty() ? "1" : section;
        collectTextParts(body, GMIME_IS_MULTIPART(body) ? own : own + ".1", depth + 1, true, out);
        return;
    }
    if (!GMIME_IS_PART(object))
        return;
    GMimePart* part = GMIME_PART(object);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* mediaType = type ? g_mime_content_type_get_media_type(type) : nullptr;
    const char* disposition = g_mime_object_get_disposition(object);
    if (!isTextPart(mediaType ? mediaType : "text", disposition ? disposition : "",
                    g_mime_part_get_filename(part) != nullptr))
        return;

    LetterTextPart text;
    text.info.section = section.empty() ? "TEXT" : section;
    const char* subtype = type ? g_mime_content_type_get_media_subtype(type) : nullptr;
    text.info.subtype = lowered(subtype ? subtype : "plain");
    const char* charset = g_mime_object_get_content_type_parameter(object, "charset");
    text.info.charset = charset ? charset : "";
    const char* encoding =
        g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part));
    text.info.transferEncoding = encoding ? encoding : "";
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    text.content = content ? streamBytes(g_mime_data_wrapper_get_stream(content)) : std::string();
    out.push_back(std::move(text));
}

} // namespace

LetterHeader decodeLetterHeader(std::string_view headerBytes) {
    // The blank line ends the header even when the fetch left it out.
    std::string bytes = bWordsAsQWords(headerBytes);
    bytes += "\r\n\r\n";
    const GPtr<GMimeMessage> message = parseMessage(bytes);
    LetterHeader header;
    if (!message)
        return header;
    if (GDateTime* date = g_mime_message_get_date(message.get()))
        header.receivedAt = localTimeFromSystem(
            std::chrono::sys_seconds{std::chrono::seconds{g_date_time_to_unix(date)}});
    InternetAddressList* from = g_mime_message_get_from(message.get());
    header.senderName = trimmed(from != nullptr && internet_address_list_length(from) > 0
                                    ? firstName(from)
                                    : nameBesideEmptyAddress(message.get()));
    header.subject = trimmed(fromGMimeText(g_mime_message_get_subject(message.get())));
    return header;
}

bool isTextPart(std::string_view mediaType, std::string_view disposition, bool hasFileName) {
    return lowered(trimmedAscii(mediaType)) == "text" &&
           lowered(trimmedAscii(disposition)) != "attachment" && !hasFileName;
}

std::vector<LetterTextPart> listTextParts(std::string_view letterBytes) {
    std::vector<LetterTextPart> parts;
    const GPtr<GMimeMessage> message = parseMessage(letterBytes);
    if (message)
        collectTextParts(g_mime_message_get_mime_part(message.get()), "", 0, true, parts);
    return parts;
}

std::u16string decodeTextPart(std::string_view partBytes, const TextPartInfo& info) {
    parserOptions();
    const std::string decoded = transferDecoded(partBytes, info.transferEncoding);
    const std::string charset = lowered(trimmedAscii(info.charset));
    std::optional<std::string> utf8;
    if (!charset.empty() && !isUsAscii(charset))
        utf8 = convertToUtf8(decoded, charset.c_str());
    return fromUtf8(utf8 ? *utf8 : utf8OfUnlabelled(decoded));
}

std::u16string bodyFromWholeLetter(std::string_view letterBytes) {
    const GPtr<GMimeMessage> message = parseMessage(letterBytes);
    if (!message)
        return {};
    std::vector<LetterTextPart> parts;
    GMimeObject* top = g_mime_message_get_mime_part(message.get());
    collectTextParts(top, "", 0, true, parts);
    std::vector<std::u16string> texts;
    for (const LetterTextPart& part : parts)
        texts.push_back(decodeTextPart(part.content, part.info));
    if (parts.empty() && top != nullptr && GMIME_IS_MULTIPART(top)) {
        if (const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(top)))
            texts.push_back(fromUtf8(utf8OfUnlabelled(prologue)));
    }
    return bodyFromParts(texts);
}

} // namespace qm::core
