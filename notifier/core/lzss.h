#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qm::core {

// LZSS encoder of the state file: a self-describing bit stream ("LZSS", 32-bit length, the two
// field widths, literal and match tokens, a 16-bit end marker, padding to 16 bits).
class HS_LZSS_Compress {
public:
    // Encodes nDataSize bytes of bData into bCompressedData, which must hold nDataSize bytes.
    // Returns 0 and sets nCompressedSize (never more than nDataSize); 1 when the input is shorter
    // than 32 bytes or its stream reaches nDataSize - 16 bytes before the input is used up
    // (nCompressedSize untouched, the output unusable).
    int Compress(const std::uint8_t* bData, std::uint8_t* bCompressedData, std::uint32_t nDataSize,
                 std::uint32_t& nCompressedSize, int nCompressionLevel);

private:
    bool EncodeTokens();
    void WriteBits(std::uint32_t value, int count);
    void FlushBits();
    std::uint32_t Hash(std::uint32_t pos) const;
    void HashAdd(std::uint32_t hash, std::uint32_t pos);
    std::uint32_t FindMatch(std::uint32_t& length);
    void ReleaseChains();

    std::uint32_t m_nDataStreamPos = 0;
    const std::uint8_t* m_bData = nullptr;
    std::uint8_t* m_bCompressedData = nullptr;
    std::uint32_t m_nDataSize = 0;
    std::uint32_t m_nCompressedSize = 0;
    std::uint64_t m_nCompressedLong = 0;
    int m_nCompressedBitsUsed = 0;
    std::uint32_t m_nWindowBits = 0;
    std::uint32_t m_nWindowLen = 0;
    std::uint32_t m_nMatchLenBits = 0;
    std::uint32_t m_nMatchLen = 0;
    std::uint32_t m_nMinMatchLen = 0;
    std::uint32_t m_nHashChainLimit = 0;
    // Each chain keeps its positions in a ring of slots in insertion order, which is also
    // ascending order: the oldest position, the one a full chain gives up and the first to leave
    // the window, is at `first`. prev/next links keep the chain's own order for the search walk.
    // A ring starts small and doubles up to m_nHashChainLimit + 1 slots, so memory follows the
    // positions held rather than the level.
    static constexpr std::uint16_t kNoSlot = 0xFFFF;
    struct Chain {
        std::uint32_t base = 0; // first slot of the ring in m_Slots
        std::uint16_t capacity = 0;
        std::uint16_t head = kNoSlot;
        std::uint16_t tail = kNoSlot;
        std::uint16_t first = 0;
        std::uint16_t count = 0;
    };
    struct Slot {
        std::uint32_t pos = 0;
        std::uint16_t next = kNoSlot;
        std::uint16_t prev = kNoSlot;
    };
    void GrowRing(Chain& chain);
    void Unlink(Chain& chain, std::uint16_t slot);

    std::vector<Chain> m_HashTable;
    std::vector<Slot> m_Slots;
};

class HS_LZSS_Uncompress {
public:
    // Largest declared length accepted before a caller allocates the output buffer.
    static constexpr std::uint32_t kMaxDeclaredSize = 256u * 1024 * 1024;

    // Why a call failed; callers need only test for zero.
    enum Result : int {
        kOk = 0,
        kShortHeader = 1, // fewer bytes than the 10-byte header
        kBadMagic = 2,    // the first four bytes are not "LZSS"
        kBadWidths = 3,   // a field width of 0 or wider than 16 bits
        kBadLength = 4, // declared length beyond kMaxDeclaredSize or beyond what the bits can hold
        kTruncated = 5, // the stream ends before the declared length is produced
        kBadOffset = 6, // a match reaching back before the start of the output
        kPastEnd = 7,   // a match running past the declared length
        kOverLimit = 8, // declared length beyond the caller's own limit
    };

    // Reads the header of nCompressedAvail bytes; 0 and the declared length, or non-zero when the
    // data is shorter than the header, the magic is wrong or the length is beyond reason: more
    // than the bytes can describe, or more than nMaxSize (a caller that knows how large its data
    // can be refuses a bomb here, before it allocates anything).
    int GetUncompressedSize(const std::uint8_t* bCompressedData, std::size_t nCompressedAvail,
                            std::uint32_t& nUncompressedSize,
                            std::uint32_t nMaxSize = kMaxDeclaredSize);

    // Decodes the whole stream into bData, which holds the declared length. Non-zero for a damaged
    // stream; it never reads past nCompressedAvail nor writes past the declared length.
    int Uncompress(const std::uint8_t* bCompressedData, std::size_t nCompressedAvail,
                   std::uint8_t* bData, std::uint32_t nMaxSize = kMaxDeclaredSize);

    // Compressed byte offset at which the last failing call stopped.
    std::size_t FailedAt() const { return m_nFailedAt; }

private:
    int ReadHeader(const std::uint8_t* bCompressedData, std::size_t nCompressedAvail,
                   std::uint32_t nMaxSize);
    bool ReadBits(int count, std::uint32_t& value);
    int Fail(int result);

    std::uint32_t m_nDataStreamPos = 0;
    std::size_t m_nCompressedStreamPos = 0;
    std::uint8_t* m_bData = nullptr;
    const std::uint8_t* m_bCompressedData = nullptr;
    std::size_t m_nCompressedAvail = 0;
    std::uint32_t m_nDataSize = 0;
    std::uint64_t m_nCompressedLong = 0;
    int m_nCompressedBitsUsed = 0;
    std::uint32_t m_nWindowBits = 0;
    std::uint32_t m_nWindowLen = 0;
    std::uint32_t m_nMatchLenBits = 0;
    std::uint32_t m_nMatchLen = 0;
    std::uint32_t m_nMinMatchLen = 0;
    std::size_t m_nFailedAt = 0;
};

// Whole-buffer forms of the two classes; the decoder allocates only a length within maxSize.
std::optional<std::vector<std::uint8_t>> LzssCompress(std::span<const std::uint8_t> data,
                                                      int level = 4);
std::optional<std::vector<std::uint8_t>>
LzssUncompress(std::span<const std::uint8_t> stream,
               std::uint32_t maxSize = HS_LZSS_Uncompress::kMaxDeclaredSize);

} // namespace qm::core
