// The constant block of an installer file: read arbitrary bytes. A block that reads must write
// back byte for byte (the installer's hash covers the block as written), and its names must stay
// plain names inside the install folder.
#include "setup/core/payload_table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input, so a read past it is caught.
    const std::vector<std::uint8_t> input(data, data + size);
    const qm::setup::TableReading reading = qm::setup::readPayloadTable(input);
    if (!reading.ok) {
        if (reading.error.what.empty() || reading.error.position > qm::setup::kBlockSize)
            std::abort();
        return 0;
    }
    for (const qm::setup::PayloadEntry& entry : reading.table.entries)
        if (!qm::setup::entryNameIsSafe(entry.name) || entry.chunk == 0)
            std::abort();
    const std::vector<std::uint8_t> again = qm::setup::writePayloadTable(reading.table);
    if (!std::equal(again.begin(), again.end(), input.begin()))
        std::abort();
    const qm::setup::TableReading second = qm::setup::readPayloadTable(again);
    if (!second.ok || !(second.table == reading.table))
        std::abort();
    return 0;
}
