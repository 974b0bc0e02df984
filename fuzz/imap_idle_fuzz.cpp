// Feeds arbitrary bytes to the reading of an idling server's talk: no crash, nothing consumed
// past the input or past an error, and reading in two pieces finds what reading the whole does.
#include "fuzz/imap_fuzz_support.h"
#include "notifier/core/imap/idle.h"

#include <cstdint>
#include <string_view>

using namespace qm::core::imap;
using namespace qm::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = asText(data, size);
    const Limits limits = imapLimits();

    const IdleScan whole = scanIdle(in, limits);
    require(whole.consumed <= size);
    require(whole.changes <= whole.responses);
    require(whole.responses <= whole.consumed / 3 + 1); // the shortest response is "+\r\n"

    // What a first read completes and what the rest adds make up the whole.
    const IdleScan first = scanIdle(in.substr(0, size / 2), limits);
    require(first.consumed <= whole.consumed || whole.error);
    if (!first.error && !first.tag && !whole.error) {
        const IdleScan rest = scanIdle(in.substr(first.consumed), limits);
        require(first.consumed + rest.consumed == whole.consumed);
        require(first.changes + rest.changes == whole.changes);
    }
    return 0;
}
