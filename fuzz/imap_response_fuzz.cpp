// Feeds arbitrary bytes to the IMAP framing and response parsers: no crash, no read past the
// input, a failure consumes nothing, and framing in pieces agrees with framing the whole.
#include "fuzz/imap_fuzz_support.h"
#include "notifier/core/imap/framing.h"
#include "notifier/core/imap/low_level_parser.h"
#include "notifier/core/imap/response_parser.h"

#include <cstdint>
#include <string_view>

using namespace qm::core::imap;
using namespace qm::fuzz;

namespace {

bool same(const Frame& a, const Frame& b) {
    if (a.status != b.status)
        return false;
    if (a.status == FrameStatus::Complete)
        return a.length == b.length;
    if (a.status == FrameStatus::Error) {
        // A line can cross both size bounds; which one a prefix notices first may differ.
        const auto size = [](ParseErrorKind k) {
            return k == ParseErrorKind::LineTooLong || k == ParseErrorKind::ResponseTooBig;
        };
        if (size(a.error.kind) && size(b.error.kind))
            return true;
        return a.error.kind == b.error.kind && a.error.offset == b.error.offset;
    }
    return true;
}

template <typename Parse>
void lowLevel(std::string_view in, Parse parse) {
    std::size_t pos = 0;
    const auto r = parse(in, pos);
    if (r.ok())
        require(pos <= in.size());
    else
        require(pos == 0 && r.error().offset <= in.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = asText(data, size);
    const Limits limits = imapLimits();

    const Frame whole = frameResponse(in, limits);
    for (const std::size_t split : {size / 3, size / 2, size - size / 4}) {
        Frame first = frameResponse(in.substr(0, split), limits);
        const Frame rest =
            first.status == FrameStatus::NeedMore ? frameResponse(in, limits, first.resume) : first;
        // A prefix may already be complete or refused; then the whole says the same.
        require(same(rest, whole));
    }
    if (whole.status == FrameStatus::Complete) {
        require(whole.length <= size);
        const auto r = parseResponse(in.substr(0, whole.length), limits);
        if (!r.ok())
            require(r.error().offset <= whole.length);
    }
    const auto direct = parseResponse(in, limits);
    if (!direct.ok())
        require(direct.error().offset <= size);

    lowLevel(in, [&](std::string_view s, std::size_t& p) { return parseValue(s, p, limits); });
    lowLevel(in, [&](std::string_view s, std::size_t& p) { return parseNString(s, p, limits); });
    lowLevel(in, [&](std::string_view s, std::size_t& p) { return parseAString(s, p, limits); });
    lowLevel(in, [](std::string_view s, std::size_t& p) { return parseFlagList(s, p); });
    lowLevel(in, [&](std::string_view s, std::size_t& p) {
        return parseMessageAttributes(s, p, limits);
    });
    lowLevel(in, [&](std::string_view s, std::size_t& p) { return parseEnvelope(s, p, limits); });
    return 0;
}
