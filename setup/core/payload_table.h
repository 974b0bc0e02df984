#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::setup {

// The constant block compiled into `Setup` and filled in by the packaging step: where the payload
// starts (`dataOffset`), the table `SpisokFailov` (name, chunk size, chunk count and stored length
// of each file) and one SHA-256 over this block (with the hash field zeroed) followed by the
// payload, so that no number or name of the table can change unnoticed. All numbers
// little-endian; every byte not listed is zero:
//
//    0  magic "QM-PAYLOAD-TABLE"         128  entries, 128 bytes each:
//   16  u32 version (3)                         0  u8 name length
//   20  u32 block size (32768)                  1  u8 flags
//   24  u32 packed (0 blank, 1 packed)          2  110 bytes of name (zero-filled)
//   28  u32 number of entries (0..255)        112  u32 chunk size
//   32  u64 dataOffset                        116  u32 chunk count
//   40  SHA-256 of block and payload          120  u64 bytes stored in the payload
//   72  u16 C library major, u16 minor
//       (the oldest one the carried
//       programs run on; 0.0 when unknown)
inline constexpr std::size_t kBlockSize = 32768;
inline constexpr std::size_t kMaxEntries = 255;
inline constexpr std::size_t kMaxNameBytes = 110;
inline constexpr std::size_t kMaxNameDepth = 4;
inline constexpr std::uint32_t kPayloadAlignment = 512;
inline constexpr std::string_view kBlockMagic = "QM-PAYLOAD-TABLE";
// 1 hashed the payload alone; 2 held eight files of one folder. Such blocks are refused.
inline constexpr std::uint32_t kBlockVersion = 3;

// Flags of an entry.
inline constexpr std::uint8_t kEntryExecutable = 1;    // installed with execute permission
inline constexpr std::uint8_t kEntryCompressed = 2;    // stored as one zstd frame
inline constexpr std::uint8_t kEntryRuntime = 4;       // unpacked for the wizard itself to run
inline constexpr std::uint8_t kEntryInstallerOnly = 8; // not installed (the wizard's own program)
inline constexpr std::uint8_t kKnownEntryFlags = 15;

// A compressed entry never takes more room than this beyond its installed length: what zstd
// needs for data that does not compress, with room to spare.
std::uint64_t storedLimit(std::uint64_t installedBytes);

struct PayloadEntry {
    // "/Quorva Mail", "/lib/libQt6Core.so.6": '/' and one to four plain names joined by '/',
    // appended to the install folder
    std::string name;
    std::uint32_t chunk = 1;
    std::uint32_t count = 0;
    std::uint8_t flags = 0;
    std::uint64_t stored = 0; // bytes in the payload: chunk × count unless compressed
    std::uint64_t byteCount() const { return std::uint64_t{chunk} * count; }
    bool installed() const { return (flags & kEntryInstallerOnly) == 0; }
    bool operator==(const PayloadEntry&) const = default;
};

// A C library version: the packaging step writes the oldest one the carried programs need.
struct LibraryVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    auto operator<=>(const LibraryVersion&) const = default;
};

struct PayloadTable {
    bool packed = false;
    std::uint64_t dataOffset = 0;
    std::array<std::uint8_t, 32> sha256{};
    LibraryVersion cLibrary;
    std::vector<PayloadEntry> entries;

    std::uint64_t payloadBytes() const; // stored bytes, as they follow dataOffset
    std::uint64_t installedBytes() const;
    std::int64_t totalChunks() const;
    // Where entry i's stored bytes start in the installer file.
    std::uint64_t offsetOf(std::size_t index) const;
    bool operator==(const PayloadTable&) const = default;
};

// Where and why a block was refused.
struct TableError {
    std::size_t position = 0;
    std::string what;
};

struct TableReading {
    bool ok = false;
    PayloadTable table;
    TableError error;
};

// Reads the constant block from the first kBlockSize bytes of `block`; never reads past them.
// Refuses a wrong magic, version or size, an unsafe name or one that repeats an earlier entry's
// or runs through an earlier file, an unknown flag, a chunk of 0, a stored length that does not
// fit the entry, a packed table whose offset is not a multiple of 512 or whose totals overflow,
// and a byte outside the fields that is not zero: a block that reads is the one
// writePayloadTable writes for its table.
TableReading readPayloadTable(std::span<const std::uint8_t> block);

// The block of a table (kBlockSize bytes). Throws std::invalid_argument for a table that the
// reader would refuse.
std::vector<std::uint8_t> writePayloadTable(const PayloadTable& table);

// The blank block compiled into `Setup` before packing.
std::array<std::uint8_t, kBlockSize> blankBlock();

// Offsets in `image` where a readable block starts.
std::vector<std::size_t> findBlocks(std::span<const std::uint8_t> image);

// Whether a name can be an entry's name: '/' then one to kMaxNameDepth components joined by '/',
// each a plain file name (not "." or "..", no NUL or control character), fitting the block.
bool entryNameIsSafe(std::string_view name);

// The components of a safe entry name: "/lib/a.so" → {"lib", "a.so"}.
std::vector<std::string> entryNameParts(std::string_view name);

} // namespace qm::setup
