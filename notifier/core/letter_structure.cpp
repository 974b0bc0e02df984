#include "letter_structure.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace qm::core {
namespace {

using imap::Value;

// As deep as the letter reader follows multiparts: the same parts count as text either way.
constexpr int kMaxNesting = 32;

// Where the fields of a single part sit: type, subtype, parameters, id, description, encoding,
// size; a text part then has its line count, the MD5 and the disposition.
constexpr std::size_t kType = 0;
constexpr std::size_t kSubtype = 1;
constexpr std::size_t kParams = 2;
constexpr std::size_t kEncoding = 5;
constexpr std::size_t kSize = 6;
constexpr std::size_t kTextDisposition = 9;
// A message/rfc822 part has the envelope and then the body of the letter it holds.
constexpr std::size_t kMessageBody = 8;

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return out;
}

bool isText(const Value& v) {
    return v.kind == Value::Kind::String || v.kind == Value::Kind::Atom;
}

// The text of a string or atom; empty for NIL and anything else.
std::string_view textOf(const Value& v) {
    return isText(v) ? std::string_view(v.text) : std::string_view();
}

const Value* item(const Value& list, std::size_t i) {
    return i < list.items.size() ? &list.items[i] : nullptr;
}

// The value of a parameter of a "(key value key value ...)" list; nullptr when absent.
const Value* parameter(const Value* params, std::string_view name) {
    if (params == nullptr || params->kind != Value::Kind::List)
        return nullptr;
    for (std::size_t i = 0; i + 1 < params->items.size(); i += 2) {
        if (lowered(textOf(params->items[i])) == name)
            return &params->items[i + 1];
    }
    return nullptr;
}

// A file name given as `name`, or in the split and encoded forms ("name*", "name*0*") the
// letter reader decodes into the same parameter.
bool hasNameParameter(const Value* params, std::string_view name) {
    if (params == nullptr || params->kind != Value::Kind::List)
        return false;
    for (std::size_t i = 0; i + 1 < params->items.size(); i += 2) {
        const std::string key = lowered(textOf(params->items[i]));
        if (key.starts_with(name) && (key.size() == name.size() || key[name.size()] == '*'))
            return true;
    }
    return false;
}

std::string subSection(const std::string& section, std::size_t index) {
    const std::string number = std::to_string(index + 1);
    return section.empty() ? number : section + "." + number;
}

bool isMultipart(const Value& body) {
    return body.kind == Value::Kind::List && !body.items.empty() &&
           body.items.front().kind == Value::Kind::List;
}

// False when the value is not a body at all. `top`: the body is the letter's top part, or the
// top part of the letter it only forwards (whose text is then the letter's, as the letter
// reader takes it).
bool walk(const Value& body, const std::string& section, int depth, bool top,
          LetterStructure& out) {
    if (body.kind != Value::Kind::List || body.items.empty())
        return false;
    if (depth > kMaxNesting)
        return true;
    if (isMultipart(body)) { // its parts, then the subtype
        if (depth == 0)
            out.multipart = true;
        for (std::size_t i = 0; i < body.items.size(); ++i) {
            const Value& part = body.items[i];
            if (part.kind != Value::Kind::List)
                break;
            if (!walk(part, subSection(section, i), depth + 1, false, out))
                return false;
        }
        return true;
    }
    if (body.items.size() <= kEncoding || !isText(body.items[kType]))
        return false;
    const std::string type = lowered(textOf(body.items[kType]));
    const std::string subtype = lowered(textOf(body.items[kSubtype]));
    if (type == "multipart") {
        // A multipart whose boundary is missing, as Courier describes it: no parts, and the
        // letter reader takes all of its text as the text before the first boundary.
        if (depth == 0)
            out.multipart = true;
        return true;
    }
    if (top && type == "message" && subtype == "rfc822") {
        const Value* inner = item(body, kMessageBody);
        if (inner == nullptr || inner->kind != Value::Kind::List)
            return true;
        const std::string own = section.empty() ? "1" : section;
        return walk(*inner, isMultipart(*inner) ? own : own + ".1", depth + 1, true, out);
    }
    const Value* params = item(body, kParams);
    const Value* disposition = item(body, kTextDisposition);
    std::string_view dispositionType;
    const Value* dispositionParams = nullptr;
    if (disposition != nullptr && disposition->kind == Value::Kind::List) {
        if (const Value* kind = item(*disposition, 0))
            dispositionType = textOf(*kind);
        dispositionParams = item(*disposition, 1);
    }
    const bool hasFileName =
        hasNameParameter(dispositionParams, "filename") || hasNameParameter(params, "name");
    if (!isTextPart(textOf(body.items[kType]), dispositionType, hasFileName))
        return true;
    // A part of no bytes has no text to fetch. Dovecot describes a multipart that lost its
    // boundary as one such part, the letter's text sitting before the first boundary.
    if (const Value* size = item(body, kSize);
        size != nullptr && size->kind == Value::Kind::Number &&
        size->text.find_first_not_of('0') == std::string::npos)
        return true;
    TextPartInfo info;
    info.section = section.empty() ? "TEXT" : section;
    info.subtype = subtype;
    if (const Value* charset = parameter(params, "charset"))
        info.charset = std::string(textOf(*charset));
    info.transferEncoding = lowered(textOf(body.items[kEncoding]));
    out.textParts.push_back(std::move(info));
    return true;
}

} // namespace

std::optional<LetterStructure> readLetterStructure(const Value& structure) {
    LetterStructure out;
    if (!walk(structure, "", 0, true, out))
        return std::nullopt;
    return out;
}

} // namespace qm::core
