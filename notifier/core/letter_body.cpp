// The body rules: pure text work, no MIME.
#include "letter.h"
#include "text.h"

namespace qm::core {
namespace {

// Removes the first block that opens with `open` through the first `close` at or after it, or
// to the end when there is none. Returns whether anything was removed.
bool removeFirstBlock(std::u16string& text, std::u16string_view open, std::u16string_view close) {
    const std::size_t begin = text.find(open);
    if (begin == std::u16string::npos)
        return false;
    const std::size_t end = text.find(close, begin);
    if (end == std::u16string::npos)
        text.erase(begin);
    else
        text.erase(begin, end + close.size() - begin);
    return true;
}

// Appends a part as lines, each followed by CR LF. CR LF, LF and a lone CR each end a line; a
// last line without a break gets one, and an empty part adds nothing.
void appendAsLines(std::u16string& out, std::u16string_view part) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char16_t c = part[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < part.size() && part[i + 1] == u'\n')
                ++i;
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    if (!part.empty() && part.back() != u'\r' && part.back() != u'\n')
        out += u"\r\n";
}

} // namespace

std::u16string ochistkaHTML(std::u16string_view text) {
    std::u16string rest(text);
    // Every round removes at least one opening tag, so the text shrinks until none is left.
    for (bool removed = true; removed;) {
        removed = removeFirstBlock(rest, u"<style", u"</style>");
        removed = removeFirstBlock(rest, u"<script", u"</script>") || removed;
    }

    std::u16string out;
    out.reserve(rest.size());
    bool inTag = false;
    for (const char16_t c : rest) {
        if (c == u'>') {
            inTag = false;
        } else if (c == u'<') {
            inTag = true;
        } else if (!inTag && c != u'\0' && c != u'\r') {
            out += c;
        }
    }
    return out;
}

std::u16string bodyFromParts(const std::vector<std::u16string>& decodedParts) {
    std::u16string joined;
    for (const std::u16string& part : decodedParts)
        appendAsLines(joined, part);

    std::u16string text = ochistkaHTML(joined);
    for (char16_t& c : text) {
        if (c == u'\n' || c == u'\r')
            c = u' ';
    }
    // One left-to-right pass: four blanks in a row become two.
    std::u16string single;
    single.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        single += text[i];
        if (text[i] == u' ' && i + 1 < text.size() && text[i + 1] == u' ')
            ++i;
    }
    if (single.size() > kBodyLength)
        single.resize(kBodyLength);
    return trimmed(single);
}

} // namespace qm::core
