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
// starts (`dataOffset`), the table `SpisokFailov` (name, chunk size, chunk count of each file)
// and one SHA-256 over this block (with the hash field zeroed) followed by the payload, so that
// no number or name of the table can change unnoticed. All numbers little-endian; every byte not
// listed is zero:
//
//   0  magic "QM-PAYLOAD-TABLE"          40  SHA-256 of block and payload (32 bytes)
//  16  u32 version (2)                   72  entries, 64 bytes each: u8 name length, u8 flags,
//  20  u32 block size (1024)                 54 bytes of name (zero-filled), u32 chunk size,
//  24  u32 packed (0 blank, 1 packed)        u32 chunk count
//  28  u32 number of entries (0..8)     584  zeros to the end
//  32  u64 dataOffset
inline constexpr std::size_t kBlockSize = 1024;
inline constexpr std::size_t kMaxEntries = 8;
inline constexpr std::size_t kMaxNameBytes = 54;
inline constexpr std::uint32_t kPayloadAlignment = 512;
inline constexpr std::string_view kBlockMagic = "QM-PAYLOAD-TABLE";
// 1 hashed the payload alone; such a block is refused.
inline constexpr std::uint32_t kBlockVersion = 2;

// Flags of an entry.
inline constexpr std::uint8_t kEntryExecutable = 1; // installed with execute permission

struct PayloadEntry {
    std::string name; // "/Quorva Mail": '/' and one file name, appended to the install folder
    std::uint32_t chunk = 1;
    std::uint32_t count = 0;
    std::uint8_t flags = 0;
    std::uint64_t byteCount() const { return std::uint64_t{chunk} * count; }
    bool operator==(const PayloadEntry&) const = default;
};

struct PayloadTable {
    bool packed = false;
    std::uint64_t dataOffset = 0;
    std::array<std::uint8_t, 32> sha256{};
    std::vector<PayloadEntry> entries;

    std::uint64_t payloadBytes() const;
    std::int64_t totalChunks() const;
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
// Refuses a wrong magic, version or size, a name that is not '/' and one plain file name, a chunk
// of 0, a packed table whose offset is not a multiple of 512 or whose totals overflow, and a
// byte outside the fields that is not zero: a block that reads is the one WritePayloadTable
// writes for its table.
TableReading readPayloadTable(std::span<const std::uint8_t> block);

// The block of a table (kBlockSize bytes). Throws std::invalid_argument for a table that the
// reader would refuse.
std::vector<std::uint8_t> writePayloadTable(const PayloadTable& table);

// The blank block compiled into `Setup` before packing.
std::array<std::uint8_t, kBlockSize> blankBlock();

// Offsets in `image` where a readable block starts.
std::vector<std::size_t> findBlocks(std::span<const std::uint8_t> image);

// Whether a name can be an entry's name: '/' then a file name that is not "." or "..", holds no
// '/', NUL or control character, and fits the block.
bool entryNameIsSafe(std::string_view name);

} // namespace qm::setup
