#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qm::core {

// LZSS encoder of the state file: a self-describing bit stream ("LZSS", 32-bit length, the two
// field widths, literal and match tokens, a 16-bit end marker, padding to 16 bits).
class LzssEncoder {
public:
    // Encodes dataSize bytes of data into stream, which must hold dataSize bytes.
    // Returns 0 and sets streamSize (never more than dataSize); 1 when the input is shorter
    // than 32 bytes or its stream reaches dataSize - 16 bytes before the input is used up
    // (streamSize untouched, the output unusable).
    int encode(const std::uint8_t* data, std::uint8_t* stream, std::uint32_t dataSize,
               std::uint32_t& streamSize, int level);

private:
    bool encodeTokens();
    void writeBits(std::uint32_t value, int count);
    void flushBits();
    std::uint32_t hashAt(std::uint32_t pos) const;
    void hashAdd(std::uint32_t hash, std::uint32_t pos);
    std::uint32_t findMatch(std::uint32_t& length);
    void releaseChains();

    std::uint32_t dataPos_ = 0;
    const std::uint8_t* data_ = nullptr;
    std::uint8_t* stream_ = nullptr;
    std::uint32_t dataSize_ = 0;
    std::uint32_t streamSize_ = 0;
    std::uint64_t bitBuffer_ = 0;
    int bitsInBuffer_ = 0;
    std::uint32_t offsetBits_ = 0;
    std::uint32_t windowLength_ = 0;
    std::uint32_t lengthBits_ = 0;
    std::uint32_t maxMatchLength_ = 0;
    std::uint32_t minMatchLength_ = 0;
    std::uint32_t chainLimit_ = 0;
    // Each chain keeps its positions in a ring of slots in insertion order, which is also
    // ascending order: the oldest position, the one a full chain gives up and the first to leave
    // the window, is at `first`. prev/next links keep the chain's own order for the search walk.
    // A ring starts small and doubles up to chainLimit_ + 1 slots, so memory follows the
    // positions held rather than the level.
    static constexpr std::uint16_t kNoSlot = 0xFFFF;
    struct Chain {
        std::uint32_t base = 0; // first slot of the ring in slots_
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
    void growRing(Chain& chain);
    void unlink(Chain& chain, std::uint16_t slot);

    std::vector<Chain> chains_;
    std::vector<Slot> slots_;
};

class LzssDecoder {
public:
    // Largest declared length accepted before a caller allocates the output buffer.
    static constexpr std::uint32_t kMaxDeclaredSize = 256u * 1024 * 1024;

    // Why a call failed; callers need only test for zero.
    enum Result : int {
        Ok = 0,
        ShortHeader = 1, // fewer bytes than the 10-byte header
        BadMagic = 2,    // the first four bytes are not "LZSS"
        BadWidths = 3,   // a field width of 0 or wider than 16 bits
        BadLength = 4,   // declared length beyond kMaxDeclaredSize or beyond what the bits can hold
        Truncated = 5,   // the stream ends before the declared length is produced
        BadOffset = 6,   // a match reaching back before the start of the output
        PastEnd = 7,     // a match running past the declared length
        OverLimit = 8,   // declared length beyond the caller's own limit
    };

    // Reads the header of streamSize bytes; 0 and the declared length, or non-zero when the
    // data is shorter than the header, the magic is wrong or the length is beyond reason: more
    // than the bytes can describe, or more than nMaxSize (a caller that knows how large its data
    // can be refuses a bomb here, before it allocates anything).
    int declaredSize(const std::uint8_t* stream, std::size_t streamSize,
                     std::uint32_t& declaredSize, std::uint32_t nMaxSize = kMaxDeclaredSize);

    // Decodes the whole stream into data, which holds the declared length. Non-zero for a damaged
    // stream; it never reads past streamSize nor writes past the declared length.
    int decode(const std::uint8_t* stream, std::size_t streamSize, std::uint8_t* data,
               std::uint32_t nMaxSize = kMaxDeclaredSize);

    // Compressed byte offset at which the last failing call stopped.
    std::size_t failedAt() const { return failedAt_; }

private:
    int readHeader(const std::uint8_t* stream, std::size_t streamSize, std::uint32_t nMaxSize);
    bool readBits(int count, std::uint32_t& value);
    int fail(int result);

    std::uint32_t dataPos_ = 0;
    std::size_t streamPos_ = 0;
    std::uint8_t* data_ = nullptr;
    const std::uint8_t* stream_ = nullptr;
    std::size_t streamSize_ = 0;
    std::uint32_t dataSize_ = 0;
    std::uint64_t bitBuffer_ = 0;
    int bitsInBuffer_ = 0;
    std::uint32_t offsetBits_ = 0;
    std::uint32_t windowLength_ = 0;
    std::uint32_t lengthBits_ = 0;
    std::uint32_t maxMatchLength_ = 0;
    std::uint32_t minMatchLength_ = 0;
    std::size_t failedAt_ = 0;
};

// Whole-buffer forms of the two classes; the decoder allocates only a length within maxSize.
std::optional<std::vector<std::uint8_t>> lzssCompress(std::span<const std::uint8_t> data,
                                                      int level = 4);
std::optional<std::vector<std::uint8_t>>
lzssUncompress(std::span<const std::uint8_t> stream,
               std::uint32_t maxSize = LzssDecoder::kMaxDeclaredSize);

} // namespace qm::core
