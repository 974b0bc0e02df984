/*
 * Builds an installer by filling the single blank table block inside a program image and appending
 * the files' bytes after it. storedBytes chooses each file's stored form, a zstd frame only when
 * it is smaller, and chunkFor chooses its chunk size; the resulting entry goes into the table. The
 * hash is computed last, because it covers every entry and the whole payload. Only then is the
 * block written and copied over the blank one. The image keeps its length, zeros pad it to the
 * aligned data offset, and the payload follows.
 */
#include "setup/core/payload.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>
#include <zstd.h>

namespace qm::setup {
namespace {

// Deleter that frees the compression context on every path, including the throws below.
struct CompressorFree {
    void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};

// The bytes stored for a file: a zstd frame when asked and smaller, else the file itself.
std::vector<std::uint8_t> storedBytes(const PackFile& file, int level, bool& compressed) {
    // Cleared first, so every early return reports the file as uncompressed.
    compressed = false;
    // Files not marked for compression, and empty files, are stored exactly as they are.
    if (!file.compress || file.bytes.empty())
        return file.bytes;
    const std::unique_ptr<ZSTD_CCtx, CompressorFree> ctx(ZSTD_createCCtx());
    // The window log is capped at the same kMaxWindowLog the unpacker enforces, so a packed frame
    // never asks for more than the reader allows; with the checksum flag set, zstd checks the
    // decoded content while decompressing.
    if (!ctx || ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_windowLog, kMaxWindowLog)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_checksumFlag, 1)))
        throw std::runtime_error("zstd cannot be set up");
    // Large files (the Unicode tables) are cut into jobs for every core; the frame reads the same.
    if (ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_nbWorkers,
                                            static_cast<int>(std::thread::hardware_concurrency()))))
        throw std::runtime_error("zstd cannot be set up");
    // ZSTD_compressBound gives the largest frame zstd can produce for this input, so the single
    // ZSTD_compress2 call always has room.
    std::vector<std::uint8_t> frame(ZSTD_compressBound(file.bytes.size()));
    const std::size_t size =
        ZSTD_compress2(ctx.get(), frame.data(), frame.size(), file.bytes.data(), file.bytes.size());
    if (ZSTD_isError(size))
        throw std::runtime_error(file.name + ": " + ZSTD_getErrorName(size));
    // A frame that is not strictly smaller is dropped. Example: 100 bytes compressing to 112 are
    // stored raw, with compressed left false.
    if (size >= file.bytes.size())
        return file.bytes;
    frame.resize(size);
    compressed = true;
    return frame;
}

} // namespace

// Doubles from 1 while the next power stays within preferred and divides the length. Example:
// length 96 with preferred 128 passes 2, 4, 8, 16 and 32, stops at 64 because 96 % 64 is 32, and
// gives chunk 32 with count 3. An odd length gives 1.
std::uint32_t chunkFor(std::uint64_t length, std::uint32_t preferred) {
    std::uint32_t chunk = 1;
    while (chunk * 2 <= preferred && length % (chunk * 2) == 0)
        chunk *= 2;
    return chunk;
}

std::vector<std::uint8_t> packInstaller(std::span<const std::uint8_t> image,
                                        const std::vector<PackFile>& files,
                                        const PackOptions& options) {
    const std::array<std::uint8_t, kBlockSize> blank = blankBlock();
    std::vector<std::size_t> blanks;
    // A position counts only when a valid table reads from there and the bytes match the blank
    // block exactly; with none or several, the place to write would be ambiguous, so packing
    // stops.
    for (const std::size_t at : findBlocks(image))
        if (std::equal(blank.begin(), blank.end(), image.begin() + static_cast<std::ptrdiff_t>(at)))
            blanks.push_back(at);
    if (blanks.size() != 1)
        throw std::runtime_error("the image holds " + std::to_string(blanks.size()) +
                                 " blank payload tables, not one");

    PayloadTable table;
    table.packed = true;
    table.cLibrary = options.cLibrary;
    // Rounds the image length up to the alignment. Example with 512: an image of 1000 bytes gives
    // (1000 + 511) / 512 * 512 = 1024.
    table.dataOffset =
        (image.size() + kPayloadAlignment - 1) / kPayloadAlignment * kPayloadAlignment;
    std::vector<std::uint8_t> payload;
    for (const PackFile& file : files) {
        PayloadEntry entry;
        entry.name = file.name;
        entry.chunk = chunkFor(file.bytes.size(), file.preferredChunk);
        // Each count must fit in 31 bits; readPayloadTable also caps the sum of all counts at the
        // int32 maximum.
        if (file.bytes.size() / entry.chunk > 0x7fffffffu)
            throw std::runtime_error(file.name + " is too large");
        entry.count = static_cast<std::uint32_t>(file.bytes.size() / entry.chunk);
        bool compressed = false;
        const std::vector<std::uint8_t> stored = storedBytes(file, options.level, compressed);
        entry.flags = static_cast<std::uint8_t>(file.flags | (compressed ? kEntryCompressed : 0));
        entry.stored = stored.size();
        table.entries.push_back(entry);
        payload.insert(payload.end(), stored.begin(), stored.end());
    }
    table.sha256 = payloadDigest(table, payload); // throws on a bad name
    // Written after the hash is set, so the block placed in the image carries it;
    // writePayloadTable rereads its own output and throws if the reader would refuse it.
    const std::vector<std::uint8_t> block = writePayloadTable(table);

    std::vector<std::uint8_t> packed(image.begin(), image.end());
    std::copy(block.begin(), block.end(), packed.begin() + static_cast<std::ptrdiff_t>(blanks[0]));
    // Pads from the end of the image up to dataOffset with zeros; copying the block in did not
    // change the length.
    packed.resize(table.dataOffset, 0);
    packed.insert(packed.end(), payload.begin(), payload.end());
    return packed;
}

} // namespace qm::setup
