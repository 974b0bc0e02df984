/*
 * Encodes and decodes the fixed-size payload table block: a little-endian header followed by
 * fixed-size entry records, each holding a name, flags, chunk size, chunk count and stored length.
 * readPayloadTable is strict. It checks each field's range, the shape and uniqueness of names and
 * the running totals, and it requires every unused byte to be zero. A block it accepts is
 * therefore exactly what writePayloadTable produces for that table, and a hash over the block
 * covers all of it. writePayloadTable rereads what it writes and throws when the reader refuses
 * it. blankBlock and findBlocks build on these two to locate the empty table inside a program
 * image.
 */
#include "setup/core/payload_table.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

namespace qm::setup {
namespace {

// Header field offsets within the block; the entry offsets from kNameAt on are relative to one
// kEntrySize record, whose byte 0 holds the name length and byte 1 the flags.
constexpr std::size_t kVersionAt = 16;
constexpr std::size_t kSizeAt = 20;
constexpr std::size_t kPackedAt = 24;
constexpr std::size_t kCountAt = 28;
constexpr std::size_t kOffsetAt = 32;
constexpr std::size_t kHashAt = 40;
constexpr std::size_t kLibraryAt = 72;
constexpr std::size_t kHeaderEnd = 76;
constexpr std::size_t kEntriesAt = 128;
constexpr std::size_t kEntrySize = 128;
constexpr std::size_t kNameAt = 2;
constexpr std::size_t kChunkAt = 112;
constexpr std::size_t kChunkCountAt = 116;
constexpr std::size_t kStoredAt = 120;
// Ensures that every entry record, up to kMaxEntries, lies inside the block.
static_assert(kEntriesAt + kMaxEntries * kEntrySize <= kBlockSize);
// No installer file comes near this; it keeps every sum below from overflowing.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 48;
// The name field exactly fills the space between the flags byte and the chunk size.
static_assert(kNameAt + kMaxNameBytes == kChunkAt);

// Reads from the highest byte down, shifting each one in. Example: bytes 0x34 0x12 with width 2
// give 0x1234.
std::uint64_t readLe(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Writes the lowest `width` bytes of value, low byte first; any higher bits are dropped without a
// check.
void writeLe(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Where a non-zero byte lies in [from, to), or `to` when there is none.
std::size_t firstNonZero(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    while (from < to && bytes[from] == 0)
        ++from;
    return from;
}

// A failed reading, with ok left false, carrying the block position and what was refused there.
TableReading refused(std::size_t position, std::string what) {
    TableReading reading;
    reading.error = {position, std::move(what)};
    return reading;
}

} // namespace

// The largest stored length a compressed entry may claim: the installed size, plus 1/128 of it,
// plus 64 KiB. Example: 1280000 installed bytes allow 1280000 + 10000 + 65536 = 1355536.
std::uint64_t storedLimit(std::uint64_t installedBytes) {
    return installedBytes + installedBytes / 128 + 65536;
}

std::uint64_t PayloadTable::payloadBytes() const {
    std::uint64_t sum = 0;
    for (const PayloadEntry& e : entries)
        sum += e.stored;
    return sum;
}

std::uint64_t PayloadTable::installedBytes() const {
    std::uint64_t sum = 0;
    for (const PayloadEntry& e : entries)
        sum += e.byteCount();
    return sum;
}

// An index past the end stops at the last entry, giving the offset just after it.
std::uint64_t PayloadTable::offsetOf(std::size_t index) const {
    std::uint64_t at = dataOffset;
    for (std::size_t i = 0; i < index && i < entries.size(); ++i)
        at += entries[i].stored;
    return at;
}

std::int64_t PayloadTable::totalChunks() const {
    std::int64_t sum = 0;
    for (const PayloadEntry& e : entries)
        sum += e.count;
    return sum;
}

// Accepts '/' followed by one or more non-empty parts joined by single slashes. No part may be '.'
// or '..' or hold control bytes, and there may be at most kMaxNameDepth parts and kMaxNameBytes
// bytes. Example: '/lib/a.so' passes with depth 2, while '/', '//a', '/a/' and '/a/../b' all fail.
bool entryNameIsSafe(std::string_view name) {
    if (name.size() < 2 || name.size() > kMaxNameBytes || name.front() != '/')
        return false;
    std::size_t depth = 0;
    // The `depth == 0` test keeps the loop running for the first part; after that, the loop ends
    // only through the break or a return.
    for (std::string_view rest = name.substr(1); !rest.empty() || depth == 0;) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == ".." || ++depth > kMaxNameDepth)
            return false;
        if (std::any_of(part.begin(), part.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
            return false;
        if (slash == std::string_view::npos)
            break;
        rest = rest.substr(slash + 1);
        if (rest.empty())
            return false; // a trailing '/'
    }
    return true;
}

// Splits a name that entryNameIsSafe accepts into its parts, without the leading slash; any other
// name yields an empty vector.
std::vector<std::string> entryNameParts(std::string_view name) {
    std::vector<std::string> parts;
    if (!entryNameIsSafe(name))
        return parts;
    for (std::string_view rest = name.substr(1);;) {
        const std::size_t slash = rest.find('/');
        parts.emplace_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            return parts;
        rest = rest.substr(slash + 1);
    }
}

TableReading readPayloadTable(std::span<const std::uint8_t> block) {
    if (block.size() < kBlockSize)
        return refused(block.size(), "block shorter than " + std::to_string(kBlockSize) + " bytes");
    // Only the first kBlockSize bytes are read, which lets findBlocks pass in the whole rest of
    // the image.
    block = block.first(kBlockSize);
    if (!std::equal(kBlockMagic.begin(), kBlockMagic.end(), block.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return refused(0, "no block magic");
    if (readLe(block, kVersionAt, 4) != kBlockVersion)
        return refused(kVersionAt, "unknown block version");
    if (readLe(block, kSizeAt, 4) != kBlockSize)
        return refused(kSizeAt, "wrong block size");
    const std::uint64_t packed = readLe(block, kPackedAt, 4);
    if (packed > 1)
        return refused(kPackedAt, "packed flag neither 0 nor 1");
    const std::uint64_t count = readLe(block, kCountAt, 4);
    if (count > kMaxEntries)
        return refused(kCountAt, "more than " + std::to_string(kMaxEntries) + " entries");

    TableReading reading;
    PayloadTable& table = reading.table;
    table.packed = packed == 1;
    table.dataOffset = readLe(block, kOffsetAt, 8);
    // Limiting the offset keeps dataOffset plus the stored total within 64 bits in the checks
    // below.
    if (table.dataOffset % kPayloadAlignment != 0 || table.dataOffset > kMaxFileBytes)
        return refused(kOffsetAt, "payload offset not a multiple of 512 or too large");
    std::copy_n(block.begin() + kHashAt, table.sha256.size(), table.sha256.begin());
    table.cLibrary.major = static_cast<std::uint16_t>(readLe(block, kLibraryAt, 2));
    table.cLibrary.minor = static_cast<std::uint16_t>(readLe(block, kLibraryAt + 2, 2));
    if (const std::size_t filler = firstNonZero(block, kHeaderEnd, kEntriesAt);
        filler != kEntriesAt)
        return refused(filler, "bytes after the header are not zero");

    // Every file and every folder an entry's path runs through: a name may be neither an earlier
    // file nor an earlier folder, nor run through an earlier file.
    std::set<std::string, std::less<>> files;
    // Each proper prefix ending before a slash is recorded as a folder.
    std::set<std::string, std::less<>> folders;
    std::uint64_t stored = 0;
    std::uint64_t bytes = 0;
    std::uint64_t chunks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kEntriesAt + i * kEntrySize;
        const std::size_t nameLength = block[at];
        if (nameLength > kMaxNameBytes)
            return refused(at, "entry name too long");
        PayloadEntry entry;
        entry.flags = block[at + 1];
        entry.name.assign(reinterpret_cast<const char*>(block.data() + at + kNameAt), nameLength);
        if (!entryNameIsSafe(entry.name))
            return refused(at + kNameAt, "entry name is not '/' and plain names joined by '/'");
        // Example: after '/lib/a', a later '/lib' is refused because it names an earlier folder,
        // and '/lib/a/b' because it runs through the file '/lib/a'.
        if (files.contains(entry.name) || folders.contains(entry.name))
            return refused(at + kNameAt, "entry name repeats an earlier name");
        for (std::size_t slash = entry.name.find('/', 1); slash != std::string::npos;
             slash = entry.name.find('/', slash + 1)) {
            const std::string_view folder = std::string_view(entry.name).substr(0, slash);
            if (files.contains(folder))
                return refused(at + kNameAt, "entry name runs through an earlier file");
            folders.emplace(folder);
        }
        files.insert(entry.name);
        if ((entry.flags & ~kKnownEntryFlags) != 0)
            return refused(at + 1, "unknown entry flag");
        // The hash covers the block as written; a byte it would not write is refused.
        if (const std::size_t filler =
                firstNonZero(block, at + kNameAt + nameLength, at + kChunkAt);
            filler != at + kChunkAt)
            return refused(filler, "bytes after the entry name are not zero");
        entry.chunk = static_cast<std::uint32_t>(readLe(block, at + kChunkAt, 4));
        entry.count = static_cast<std::uint32_t>(readLe(block, at + kChunkCountAt, 4));
        entry.stored = readLe(block, at + kStoredAt, 8);
        if (entry.chunk == 0)
            return refused(at + kChunkAt, "chunk size 0");
        if (entry.byteCount() > kMaxFileBytes)
            return refused(at + kChunkCountAt, "payload too large");
        const bool compressed = (entry.flags & kEntryCompressed) != 0;
        // A compressed entry must store at least one byte and at most storedLimit; a raw entry
        // must store exactly its installed length.
        if (compressed ? entry.stored == 0 || entry.stored > storedLimit(entry.byteCount())
                       : entry.stored != entry.byteCount())
            return refused(at + kStoredAt, "stored length does not fit the entry");
        // The progress counts chunks in a 32-bit signed integer; the offset and bytes stay in u64.
        chunks += entry.count;
        // Each term is below 2^49 and each sum is checked as it grows: none overflows.
        bytes += entry.byteCount();
        stored += entry.stored;
        // The last test is the overflow-free form of dataOffset + stored > kMaxFileBytes.
        if (chunks > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
            bytes > kMaxFileBytes || stored > kMaxFileBytes ||
            table.dataOffset > kMaxFileBytes - stored)
            return refused(at + kChunkCountAt, "payload too large");
        table.entries.push_back(std::move(entry));
    }
    // The area after the last used record must be zero as well, so unused records cannot hold
    // hidden bytes.
    if (const std::size_t filler = firstNonZero(block, kEntriesAt + count * kEntrySize, kBlockSize);
        filler != kBlockSize)
        return refused(filler, "bytes after the entries are not zero");
    reading.ok = true;
    return reading;
}

// Starts from an all-zero block, so every byte left unwritten is zero, as the reader demands. The
// name check bounds each name's length, so copying it stays inside the name field.
std::vector<std::uint8_t> writePayloadTable(const PayloadTable& table) {
    if (table.entries.size() > kMaxEntries)
        throw std::invalid_argument("more than " + std::to_string(kMaxEntries) +
                                    " payload entries");
    std::vector<std::uint8_t> block(kBlockSize, 0);
    std::copy(kBlockMagic.begin(), kBlockMagic.end(), block.begin());
    writeLe(block, kVersionAt, kBlockVersion, 4);
    writeLe(block, kSizeAt, kBlockSize, 4);
    writeLe(block, kPackedAt, table.packed ? 1 : 0, 4);
    writeLe(block, kCountAt, table.entries.size(), 4);
    writeLe(block, kOffsetAt, table.dataOffset, 8);
    std::copy(table.sha256.begin(), table.sha256.end(), block.begin() + kHashAt);
    writeLe(block, kLibraryAt, table.cLibrary.major, 2);
    writeLe(block, kLibraryAt + 2, table.cLibrary.minor, 2);
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const PayloadEntry& e = table.entries[i];
        if (!entryNameIsSafe(e.name))
            throw std::invalid_argument("bad payload entry name: " + e.name);
        const std::size_t at = kEntriesAt + i * kEntrySize;
        block[at] = static_cast<std::uint8_t>(e.name.size());
        block[at + 1] = e.flags;
        std::copy(e.name.begin(), e.name.end(), block.begin() + at + kNameAt);
        writeLe(block, at + kChunkAt, e.chunk, 4);
        writeLe(block, at + kChunkCountAt, e.count, 4);
        writeLe(block, at + kStoredAt, e.stored, 8);
    }
    // The reread catches what the writer does not check itself, such as repeated names, a zero
    // chunk size or a stored length that does not fit.
    const TableReading check = readPayloadTable(block);
    if (!check.ok)
        throw std::invalid_argument("payload table refused: " + check.error.what);
    return block;
}

std::array<std::uint8_t, kBlockSize> blankBlock() {
    // The block of a default, empty table; packInstaller looks for these exact bytes in the image.
    const std::vector<std::uint8_t> bytes = writePayloadTable(PayloadTable{});
    std::array<std::uint8_t, kBlockSize> block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// Returns each position where the magic occurs and a valid table reads from there; the search
// resumes one byte on, so overlapping candidates are still tried, and a magic with no valid table
// after it is skipped.
std::vector<std::size_t> findBlocks(std::span<const std::uint8_t> image) {
    std::vector<std::size_t> found;
    const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    for (std::size_t at = text.find(kBlockMagic); at != std::string_view::npos;
         at = text.find(kBlockMagic, at + 1)) {
        if (readPayloadTable(image.subspan(at)).ok)
            found.push_back(at);
    }
    return found;
}

} // namespace qm::setup
