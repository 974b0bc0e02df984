/*
 * Turns the small subset of HTML used for alert text into lines of bold and plain runs, each line
 * marked centred or not. parseAlertMarkup walks the text once. readTag recognises b, br, div, p
 * and center, with an align attribute on blocks, and readEntity decodes named and numeric
 * character references. Anything else, including a '<' or '&' that starts no recognised tag or
 * entity, is kept as text. The Builder holds the state between these steps: the open line, the
 * stack of block centrings and the bold depth. decodeCharacterEntities applies the entity step
 * alone, and alertPlainText flattens parsed lines back into text.
 */
#include "notifier/core/alert_markup.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>

namespace qm::core {
namespace {

char16_t lower(char16_t c) {
    // Only ASCII letters are folded. That covers the tag names, attribute values and hex digits
    // compared here.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool isNameChar(char16_t c) {
    // Accepts letters in either case, digits and '-'; this decides where a tag or attribute name
    // ends.
    const char16_t l = lower(c);
    return (l >= u'a' && l <= u'z') || (c >= u'0' && c <= u'9') || c == u'-';
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

enum class TagKind { Bold, Break, Block };

struct Tag {
    TagKind kind = TagKind::Bold;
    bool closing = false;
    bool centre = false;    // the block asks to be centred
    bool hasAlign = false;  // the block names an alignment of its own
    std::size_t length = 0; // characters from '<' to '>' inclusive
};

// A tag of the subset starting at markup[pos] == '<', or none: then the '<' is text.
std::optional<Tag> readTag(std::u16string_view markup, std::size_t pos) {
    std::size_t i = pos + 1;
    Tag tag;
    if (i < markup.size() && markup[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    const std::size_t nameStart = i;
    while (i < markup.size() && isNameChar(markup[i]))
        ++i;
    // An empty name, as in "< b>" or "<>", matches none of the names below, and neither does an
    // unknown tag such as "<i>"; in both cases the '<' and what follows stay text.
    const std::u16string_view name = markup.substr(nameStart, i - nameStart);
    bool isCentre = false;
    if (equalsNoCase(name, u"b"))
        tag.kind = TagKind::Bold;
    else if (equalsNoCase(name, u"br"))
        tag.kind = TagKind::Break;
    else if (equalsNoCase(name, u"div") || equalsNoCase(name, u"p"))
        tag.kind = TagKind::Block;
    else if (equalsNoCase(name, u"center")) {
        tag.kind = TagKind::Block;
        isCentre = true;
    } else
        return std::nullopt;
    // center acts as a centred block. A later align attribute on it can still turn the centring
    // off.
    if (isCentre) {
        tag.centre = true;
        tag.hasAlign = true;
    }

    // Attributes: name, or name=value with the value quoted or bare. Only align matters.
    for (;;) {
        while (i < markup.size() && isSpace(markup[i]))
            ++i;
        // Text that ends inside a tag makes the whole tag text.
        if (i >= markup.size())
            return std::nullopt;
        if (markup[i] == u'>') {
            // For "<b>" at pos 0 the loop stops at i = 2, so length is 3.
            tag.length = i + 1 - pos;
            return tag;
        }
        // "<br/>" and "<br />" end here, with the '/' counted in length.
        if (markup[i] == u'/' && i + 1 < markup.size() && markup[i + 1] == u'>') {
            tag.length = i + 2 - pos;
            return tag;
        }
        const std::size_t attrStart = i;
        while (i < markup.size() && isNameChar(markup[i]))
            ++i;
        // A character that is neither a blank, '>', "/>" nor a name character, such as '=' at the
        // start, makes the '<' text.
        if (i == attrStart)
            return std::nullopt;
        const std::u16string_view attr = markup.substr(attrStart, i - attrStart);
        while (i < markup.size() && isSpace(markup[i]))
            ++i;
        std::u16string_view value;
        if (i < markup.size() && markup[i] == u'=') {
            ++i;
            while (i < markup.size() && isSpace(markup[i]))
                ++i;
            if (i >= markup.size())
                return std::nullopt;
            if (markup[i] == u'"' || markup[i] == u'\'') {
                const char16_t quote = markup[i];
                // A quoted value may hold '>' and blanks; a missing closing quote makes the tag
                // text.
                const std::size_t end = markup.find(quote, i + 1);
                if (end == std::u16string_view::npos)
                    return std::nullopt;
                value = markup.substr(i + 1, end - i - 1);
                i = end + 1;
            } else {
                const std::size_t valueStart = i;
                // A bare value stops at a blank or '>', so "<div align=center>" gives "center".
                while (i < markup.size() && !isSpace(markup[i]) && markup[i] != u'>')
                    ++i;
                value = markup.substr(valueStart, i - valueStart);
            }
        }
        // Only blocks use align; on b or br it is read and dropped. With several align attributes
        // the last one wins. Any other value sets hasAlign without centring, so "align=left"
        // inside a centred block turns centring off.
        if (tag.kind == TagKind::Block && equalsNoCase(attr, u"align")) {
            tag.hasAlign = true;
            tag.centre = equalsNoCase(value, u"center") || equalsNoCase(value, u"centre");
        }
    }
}

void appendCodePoint(std::u16string& out, std::uint32_t cp) {
    // For 0x1F600, subtracting 0x10000 leaves 0xF600. Its top ten bits, 0x3D, give the high half
    // 0xD83D, and its low ten bits, 0x200, give the low half 0xDE00.
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
        return;
    }
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

// Named entities common in mail: markup's own, the Latin-1 ones (below, in code order from
// U+00A0) and the punctuation and symbols that mail writers' HTML uses.
struct NamedEntity {
    std::u16string_view name;
    char16_t c;
};
constexpr NamedEntity kNamedEntities[] = {
    {u"amp", u'&'},         {u"lt", u'<'},          {u"gt", u'>'},         {u"quot", u'"'},
    {u"apos", u'\''},       {u"OElig", u'\u0152'},  {u"oelig", u'\u0153'}, {u"Scaron", u'\u0160'},
    {u"scaron", u'\u0161'}, {u"Yuml", u'\u0178'},   {u"fnof", u'\u0192'},  {u"circ", u'\u02C6'},
    {u"tilde", u'\u02DC'},  {u"ensp", u'\u2002'},   {u"emsp", u'\u2003'},  {u"thinsp", u'\u2009'},
    {u"zwnj", u'\u200C'},   {u"zwj", u'\u200D'},    {u"lrm", u'\u200E'},   {u"rlm", u'\u200F'},
    {u"ndash", u'\u2013'},  {u"mdash", u'\u2014'},  {u"lsquo", u'\u2018'}, {u"rsquo", u'\u2019'},
    {u"sbquo", u'\u201A'},  {u"ldquo", u'\u201C'},  {u"rdquo", u'\u201D'}, {u"bdquo", u'\u201E'},
    {u"dagger", u'\u2020'}, {u"Dagger", u'\u2021'}, {u"bull", u'\u2022'},  {u"hellip", u'\u2026'},
    {u"permil", u'\u2030'}, {u"prime", u'\u2032'},  {u"Prime", u'\u2033'}, {u"lsaquo", u'\u2039'},
    {u"rsaquo", u'\u203A'}, {u"oline", u'\u203E'},  {u"frasl", u'\u2044'}, {u"euro", u'\u20AC'},
    {u"trade", u'\u2122'},  {u"larr", u'\u2190'},   {u"uarr", u'\u2191'},  {u"rarr", u'\u2192'},
    {u"darr", u'\u2193'},   {u"harr", u'\u2194'},   {u"minus", u'\u2212'}, {u"infin", u'\u221E'},
    {u"asymp", u'\u2248'},  {u"ne", u'\u2260'},     {u"le", u'\u2264'},    {u"ge", u'\u2265'},
    {u"hearts", u'\u2665'},
};
constexpr std::u16string_view kLatin1Entities[] = {
    u"nbsp",   u"iexcl",  u"cent",   u"pound",  u"curren", u"yen",    u"brvbar", u"sect",
    u"uml",    u"copy",   u"ordf",   u"laquo",  u"not",    u"shy",    u"reg",    u"macr",
    u"deg",    u"plusmn", u"sup2",   u"sup3",   u"acute",  u"micro",  u"para",   u"middot",
    u"cedil",  u"sup1",   u"ordm",   u"raquo",  u"frac14", u"frac12", u"frac34", u"iquest",
    u"Agrave", u"Aacute", u"Acirc",  u"Atilde", u"Auml",   u"Aring",  u"AElig",  u"Ccedil",
    u"Egrave", u"Eacute", u"Ecirc",  u"Euml",   u"Igrave", u"Iacute", u"Icirc",  u"Iuml",
    u"ETH",    u"Ntilde", u"Ograve", u"Oacute", u"Ocirc",  u"Otilde", u"Ouml",   u"times",
    u"Oslash", u"Ugrave", u"Uacute", u"Ucirc",  u"Uuml",   u"Yacute", u"THORN",  u"szlig",
    u"agrave", u"aacute", u"acirc",  u"atilde", u"auml",   u"aring",  u"aelig",  u"ccedil",
    u"egrave", u"eacute", u"ecirc",  u"euml",   u"igrave", u"iacute", u"icirc",  u"iuml",
    u"eth",    u"ntilde", u"ograve", u"oacute", u"ocirc",  u"otilde", u"ouml",   u"divide",
    u"oslash", u"ugrave", u"uacute", u"ucirc",  u"uuml",   u"yacute", u"thorn",  u"yuml",
};

// The character a name stands for; 0 for an unknown name (names are case-sensitive).
char16_t namedEntity(std::u16string_view name) {
    // The first table is searched before the Latin-1 one. Matching is exact, so "AMP" is no
    // entity.
    for (const NamedEntity& n : kNamedEntities)
        if (name == n.name)
            return n.c;
    // The Latin-1 names are in code order, so the index is the offset from U+00A0: "nbsp" at 0
    // gives U+00A0 and "copy" at 9 gives U+00A9.
    for (std::size_t i = 0; i < std::size(kLatin1Entities); ++i)
        if (name == kLatin1Entities[i])
            return static_cast<char16_t>(0xA0 + i);
    // No name maps to U+0000, so 0 can mean "unknown".
    return 0;
}

// An entity at text[pos] == '&': its text and length, or none (then the '&' is text).
std::optional<std::pair<std::u16string, std::size_t>> readEntity(std::u16string_view text,
                                                                 std::size_t pos) {
    constexpr std::size_t kLongest = 10; // "&#x10FFFF;"
    // Looked for only within reach, so a run of '&' stays linear.
    const std::size_t reach = text.substr(pos + 1, kLongest).find(u';');
    if (reach == std::u16string_view::npos)
        return std::nullopt;
    // For "&amp;" at pos 0 the ';' is found at reach 3, so semi is 4 and length is 5.
    const std::size_t semi = pos + 1 + reach;
    const std::u16string_view body = text.substr(pos + 1, semi - pos - 1);
    const std::size_t length = semi + 1 - pos;
    // Names are tried first; a body such as "#65" reaches the numeric branch only because no name
    // matches it.
    if (const char16_t named = namedEntity(body))
        return std::pair{std::u16string(1, named), length};
    if (body.size() < 2 || body[0] != u'#')
        return std::nullopt;
    // "&#65;" and "&#x41;" both give 'A'. "&#;" and "&#x;" are refused, and their '&' stays text.
    const bool hex = body[1] == u'x' || body[1] == u'X';
    const std::u16string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty())
        return std::nullopt;
    std::uint32_t cp = 0;
    for (const char16_t c : digits) {
        std::uint32_t d = 0;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && lower(c) >= u'a' && lower(c) <= u'f')
            d = lower(c) - u'a' + 10;
        else
            return std::nullopt;
        cp = cp * (hex ? 16 : 10) + d;
        // Stopping at the first value above 0x10FFFF also keeps cp from overflowing on a long run
        // of digits.
        if (cp > 0x10FFFF)
            return std::nullopt;
    }
    // Nothing invisible or broken: no NUL, no other control characters, no lone surrogates.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    std::u16string out;
    appendCodePoint(out, cp);
    return std::pair{std::move(out), length};
}

// Collects the lines as parsing goes; lines_ and open_ together decide whether new text joins the
// last line or starts a new one.
class Builder {
public:
    void appendText(std::u16string_view text) {
        if (text.empty())
            return;
        // A line's centring is fixed by the innermost block open when its first text arrives;
        // later block changes do not move it.
        AlertLine& line = current();
        if (line.runs.empty())
            line.centred = isCentred();
        const bool bold = boldDepth_ > 0;
        // A new run starts only when boldness changes, so "a<b>b</b>c" gives three runs and
        // "x<b></b>y" gives one.
        if (line.runs.empty() || line.runs.back().bold != bold)
            line.runs.push_back({{}, bold});
        line.runs.back().text += text;
    }

    void appendChar(char16_t c) { appendText(std::u16string_view(&c, 1)); }

    void bold(bool closing) {
        // Nested b tags count up. An unmatched closing one is ignored, so the depth never wraps
        // below zero.
        if (!closing)
            ++boldDepth_;
        else if (boldDepth_ > 0)
            --boldDepth_;
    }

    void lineBreak() {
        // current() opens a line when none is open, so each br in a row makes an empty line of its
        // own, which takes the current centring.
        AlertLine& line = current();
        if (line.runs.empty())
            line.centred = isCentred();
        open_ = false;
    }

    // A block's start or end ends the line (an open line always has text: only Text opens one
    // and keeps it open), so blocks never add blank lines of their own.
    void openBlock(const Tag& tag) {
        open_ = false;
        // A block without align takes the centring of the block around it. A closing tag pops the
        // innermost block whatever its name, and one with nothing open is ignored.
        if (!tag.closing)
            blocks_.push_back(tag.hasAlign ? tag.centre : isCentred());
        else if (!blocks_.empty())
            blocks_.pop_back();
    }

    // Callable only on an rvalue, so the builder is spent once its lines are taken.
    std::vector<AlertLine> takeLines() && { return std::move(lines_); }

private:
    AlertLine& current() {
        if (!open_) {
            // Lines are created only on demand, so markup with no text and no br yields no lines
            // at all.
            lines_.emplace_back();
            open_ = true;
        }
        return lines_.back();
    }
    bool isCentred() const { return !blocks_.empty() && blocks_.back(); }

    std::vector<AlertLine> lines_;
    bool open_ = false;        // lines_.back() still takes text
    std::vector<bool> blocks_; // centring of the open blocks, innermost last
    std::size_t boldDepth_ = 0;
};

} // namespace

std::vector<AlertLine> parseAlertMarkup(std::u16string_view markup) {
    Builder out;
    std::size_t i = 0;
    while (i < markup.size()) {
        const char16_t c = markup[i];
        if (c == u'<') {
            if (const auto tag = readTag(markup, i)) {
                if (tag->kind == TagKind::Bold)
                    out.bold(tag->closing);
                else if (tag->kind == TagKind::Break)
                    out.lineBreak();
                else
                    out.openBlock(*tag);
                // i jumps past the whole tag, so its attribute text never reaches the output.
                i += tag->length;
                continue;
            }
        } else if (c == u'&') {
            if (auto entity = readEntity(markup, i)) {
                out.appendText(entity->first);
                i += entity->second;
                continue;
            }
        }
        // Line ends and tabs in outside text are spaces, other control characters go.
        if (c == u'\r' || c == u'\n' || c == u'\t')
            out.appendChar(u' ');
        else if (c >= 0x20 && c != 0x7F)
            out.appendChar(c);
        // Every character not taken by a tag or entity advances by one. Each line end therefore
        // becomes a space of its own and blanks are not collapsed: "a\r\nb" gives "a  b".
        ++i;
    }
    return std::move(out).takeLines();
}

std::u16string decodeCharacterEntities(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'&') {
            if (auto entity = readEntity(text, i)) {
                out += entity->first;
                i += entity->second;
                continue;
            }
        }
        // Tags, line ends and control characters pass through unchanged; only entities are
        // replaced.
        out += text[i++];
    }
    return out;
}

std::u16string alertPlainText(const std::vector<AlertLine>& lines) {
    std::u16string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Lines are joined by '\n' with none at the end, and bold and centring are dropped, so
        // lines "a" and "b" give "a\nb".
        if (i > 0)
            text += u'\n';
        for (const AlertRun& run : lines[i].runs)
            text += run.text;
    }
    return text;
}

} // namespace qm::core
