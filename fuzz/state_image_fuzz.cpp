// The state image reader on arbitrary bytes, raw and through the LZSS decoder, as a damaged or
// hostile "Posl.kvd" would reach it.
#include "notifier/core/lzss.h"
#include "notifier/core/state_file.h"

#include <cstdlib>

namespace {

void checkImage(std::span<const std::uint8_t> bytes) {
    using namespace qm::core;
    StateImage image;
    const ImageReading reading = readStateImage(bytes, image);
    if (reading.offset > bytes.size() || reading.fieldsRead < 0 ||
        reading.fieldsRead > FieldPassDay)
        std::abort();
    if (reading.status == ImageReading::Status::UnknownVersion)
        return;
    // A damaged image keeps the fields before the one that failed, and they still round-trip.
    // What was read writes out and reads back to the same image.
    const std::vector<std::uint8_t> once = writeStateImage(image);
    StateImage again;
    if (readStateImage(once, again).status != ImageReading::Status::Complete)
        std::abort();
    if (writeStateImage(again) != once)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    checkImage(bytes);
    // With the state file's own limit, as the notifier reads it.
    if (const auto image = qm::core::lzssUncompress(bytes, qm::core::kMaxStateImageBytes))
        checkImage(*image);
    return 0;
}
