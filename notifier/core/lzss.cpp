/*
 * Compresses a byte buffer with LZSS into a stream of big-endian 16-bit words, and checks and
 * expands such a stream. The stream starts with a 10-byte header: the magic, the 32-bit data size
 * and the offset and length field widths. Then come tokens: a 0 flag and a literal byte, or a 1
 * flag and offset and length fields, both biased by the shortest match. The encoder indexes
 * earlier positions by a hash of their next three bytes, in per-hash chains stored as rings in one
 * shared slot pool, and before emitting a match it also tries the position one step on. The
 * decoder reads and bounds the header before each expansion, so declaredSize and decode may be
 * called in either order on the same stream.
 */
#include "notifier/core/lzss.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qm::core {
namespace {

// The hash keeps 12 bits, one chain per value.
constexpr std::uint32_t kHashCount = 4096;
// Magic (4), declared size high byte first (4), offset width (1) and length width (1).
constexpr std::size_t kHeaderBytes = 10;
constexpr std::uint8_t kMagic[4] = {'L', 'Z', 'S', 'S'};
// A header naming a wider field is rejected as BadWidths, so readBits is never asked for more than
// 16 bits at a time.
constexpr int kMaxFieldBits = 16;

// Shortest match, also the bias of both fields; the same on both sides of the stream.
std::uint32_t minMatchLen(std::uint32_t windowBits, std::uint32_t lengthBits) {
    // For the widths used here, 13+4 gives 17/9+1 = 2, raised to 3; widths of 16 and 16 would give
    // 32/9+1 = 4.
    return std::max<std::uint32_t>((windowBits + lengthBits) / 9 + 1, 3);
}

} // namespace

// ---- Encoder ----------------------------------------------------------------------------------

int LzssEncoder::encode(const std::uint8_t* data, std::uint8_t* stream, std::uint32_t dataSize,
                        std::uint32_t& streamSize, int level) {
    // Refused; this also keeps the dataSize_ - 16 margin in encodeTokens from wrapping below zero.
    if (dataSize < 32)
        return 1;

    data_ = data;
    stream_ = stream;
    dataSize_ = dataSize;
    dataPos_ = 0;
    streamSize_ = 0;
    bitBuffer_ = 0;
    bitsInBuffer_ = 0;

    // Levels 1 to 4 widen the window and lengthen the chains searched; any other level takes the
    // smallest and fastest settings.
    switch (level) {
    case 1:
        offsetBits_ = 13;
        chainLimit_ = 8;
        break;
    case 2:
        offsetBits_ = 13;
        chainLimit_ = 16;
        break;
    case 3:
        offsetBits_ = 14;
        chainLimit_ = 32;
        break;
    case 4:
        offsetBits_ = 14;
        chainLimit_ = 128;
        break;
    default:
        offsetBits_ = 10;
        chainLimit_ = 2;
        break;
    }
    lengthBits_ = 4;
    minMatchLength_ = minMatchLen(offsetBits_, lengthBits_);
    // At level 1: window 8191 + 3 = 8194 bytes back, longest match 15 + 3 = 18. Each biased field
    // then fits its width.
    windowLength_ = (1u << offsetBits_) - 1 + minMatchLength_;
    maxMatchLength_ = (1u << lengthBits_) - 1 + minMatchLength_;

    // Chains start empty on every call, so no position of an earlier buffer can be matched.
    chains_.assign(kHashCount, Chain{});
    slots_.clear();

    // The chains are freed after a failure as well as after a success.
    const bool ok = encodeTokens();
    releaseChains();
    if (!ok)
        return 1;
    // The caller's size is written only on success; on failure it is left as it was.
    streamSize = streamSize_;
    return 0;
}

bool LzssEncoder::encodeTokens() {
    // The header goes through the bit writer too: 80 bits are exactly five words, so the tokens
    // start at byte 10, where the decoder looks.
    for (const std::uint8_t byte : kMagic)
        writeBits(byte, 8);
    writeBits(dataSize_ >> 16, 16);
    writeBits(dataSize_ & 0xFFFF, 16);
    writeBits(offsetBits_, 8);
    writeBits(lengthBits_, 8);

    while (dataPos_ < dataSize_) {
        // Past this point the output would not be usefully smaller; the margin also keeps the
        // last tokens, the end marker and the flush inside a buffer of dataSize_ bytes.
        if (streamSize_ >= dataSize_ - 16)
            return false;

        // Lazy matching: search at i, then at i + 1. Each search moves dataPos_ past a match it
        // finds, so the first result is saved in after1 and dataPos_ is reset for the second
        // search.
        const std::uint32_t i = dataPos_;
        std::uint32_t length1 = 0;
        const std::uint32_t offset1 = findMatch(length1);
        const std::uint32_t after1 = dataPos_;
        dataPos_ = i + 1;
        std::uint32_t length2 = 0;
        std::uint32_t offset2 = 0;
        if (i + 1 < dataSize_)
            offset2 = findMatch(length2);

        if (offset1 == 0 && offset2 == 0) {
            writeBits(data_[i], 9); // a 0 flag bit, then the byte
            dataPos_ = i + 1;
        } else if (length1 >= length2) {
            dataPos_ = after1;
            writeBits(1, 1);
            writeBits(offset1 - minMatchLength_, static_cast<int>(offsetBits_));
            writeBits(length1 - minMatchLength_, static_cast<int>(lengthBits_));
        } else {
            // The byte at i goes out as a literal, then the longer match at i + 1; the second
            // search has already set dataPos_ past that match.
            writeBits(data_[i], 9);
            writeBits(1, 1);
            writeBits(offset2 - minMatchLength_, static_cast<int>(offsetBits_));
            writeBits(length2 - minMatchLength_, static_cast<int>(lengthBits_));
        }

        // Only now, after both searches of the step, do the covered positions become findable.
        for (std::uint32_t p = i; p < dataPos_; ++p)
            hashAdd(hashAt(p), p);
    }

    // Sixteen zero bits end the stream. The decoder stops at the declared size and does not read
    // them.
    writeBits(0, 16);
    flushBits();
    return true;
}

// Appends the low `count` bits of value, highest first, to the pending bits.
void LzssEncoder::writeBits(std::uint32_t value, int count) {
    if (count <= 0)
        return;
    bitBuffer_ = (bitBuffer_ << count) | (value & ((1u << count) - 1));
    bitsInBuffer_ += count;
    // Whole 16-bit words leave once 32 bits are pending, so 16 to 31 bits stay behind.
    while (bitsInBuffer_ >= 32) {
        const int shift = bitsInBuffer_ - 16;
        // Each word leaves high byte first, from the oldest pending bits.
        stream_[streamSize_] = static_cast<std::uint8_t>(bitBuffer_ >> (shift + 8));
        stream_[streamSize_ + 1] = static_cast<std::uint8_t>(bitBuffer_ >> shift);
        streamSize_ += 2;
        bitsInBuffer_ -= 16;
    }
}

void LzssEncoder::flushBits() {
    // The pending bits are shifted to the top of 32 and written as four bytes, zero-padded on the
    // right.
    const std::uint64_t aligned = bitBuffer_ << (32 - bitsInBuffer_);
    for (int k = 0; k < 4; ++k)
        stream_[streamSize_ + k] = static_cast<std::uint8_t>(aligned >> (24 - 8 * k));
    streamSize_ += 4;
    bitsInBuffer_ = 0;
}

// Bytes past the end of the data count as 0, so the last two positions still hash.
std::uint32_t LzssEncoder::hashAt(std::uint32_t pos) const {
    const std::uint32_t b0 = data_[pos];
    const std::uint32_t b1 = pos + 1 < dataSize_ ? data_[pos + 1] : 0;
    const std::uint32_t b2 = pos + 2 < dataSize_ ? data_[pos + 2] : 0;
    return ((((b0 << 4) ^ b1) << 4 ^ b2) * 0x9E5Fu >> 4) & 0xFFF;
}

// A chain keeps at most chainLimit_ + 1 positions. Its ring (first, count) holds them oldest
// first, and a linked list (head, tail) sets the order in which findMatch walks them.
void LzssEncoder::hashAdd(std::uint32_t hash, std::uint32_t pos) {
    Chain& chain = chains_[hash];
    if (chain.count == chainLimit_ + 1) {
        // Full: the oldest position takes the new one where it stands in the chain, and its
        // slot becomes the newest of the ring.
        slots_[chain.base + chain.first].pos = pos;
        if (++chain.first == chain.capacity)
            chain.first = 0;
        return;
    }
    // Appending needs a free slot: a ring that is full but under the limit grows first.
    if (chain.count == chain.capacity)
        growRing(chain);
    std::uint32_t slot = chain.first + chain.count;
    if (slot >= chain.capacity)
        slot -= chain.capacity;
    ++chain.count;
    slots_[chain.base + slot] = Slot{pos, kNoSlot, chain.tail};
    if (chain.tail == kNoSlot)
        chain.head = static_cast<std::uint16_t>(slot);
    else
        slots_[chain.base + chain.tail].next = static_cast<std::uint16_t>(slot);
    chain.tail = static_cast<std::uint16_t>(slot);
}

// Rings grow as 4, 8, 16 ... up to chainLimit_ + 1; at level 1 that is 4, 8, 9. The new ring is
// appended to the pool, and the old slots stay unused until releaseChains.
void LzssEncoder::growRing(Chain& chain) {
    const auto limit = chainLimit_ + 1;
    const std::uint32_t capacity = chain.capacity == 0
                                       ? std::min<std::uint32_t>(4, limit)
                                       : std::min<std::uint32_t>(2u * chain.capacity, limit);
    const auto base = static_cast<std::uint32_t>(slots_.size());
    slots_.resize(slots_.size() + capacity);
    // The ring is laid out afresh from slot 0, so every link is renumbered the same way.
    auto renumber = [&](std::uint16_t slot) -> std::uint16_t {
        if (slot == kNoSlot)
            return kNoSlot;
        // Maps a ring index to its distance from the oldest slot: with capacity 4 and first 2,
        // slot 3 becomes 1 and slot 0 becomes 2.
        return static_cast<std::uint16_t>(
            slot >= chain.first ? slot - chain.first : slot + chain.capacity - chain.first);
    };
    std::uint32_t from = chain.first;
    for (std::uint32_t k = 0; k < chain.count; ++k) {
        const Slot old = slots_[chain.base + from];
        slots_[base + k] = Slot{old.pos, renumber(old.next), renumber(old.prev)};
        if (++from == chain.capacity)
            from = 0;
    }
    chain.head = renumber(chain.head);
    chain.tail = renumber(chain.tail);
    chain.first = 0;
    chain.base = base;
    chain.capacity = static_cast<std::uint16_t>(capacity);
}

// Takes a slot out of the list only; the caller moves the ring's first and count.
void LzssEncoder::unlink(Chain& chain, std::uint16_t slot) {
    const Slot& s = slots_[chain.base + slot];
    if (s.prev == kNoSlot)
        chain.head = s.next;
    else
        slots_[chain.base + s.prev].next = s.next;
    if (s.next == kNoSlot)
        chain.tail = s.prev;
    else
        slots_[chain.base + s.next].prev = s.prev;
}

// Returns the offset of the longest earlier match at dataPos_, or 0 when none reaches
// minMatchLength_; `length` is set in both cases.
std::uint32_t LzssEncoder::findMatch(std::uint32_t& length) {
    const std::uint32_t p = dataPos_;
    // With a window of 8194 at p = 10000, positions below 1806 are dropped.
    const std::uint32_t windowStart = windowLength_ > p ? 0 : p - windowLength_;
    Chain& chain = chains_[hashAt(p)];
    const Slot* const slots = slots_.data() + chain.base;

    // Positions that left the window are the oldest, so they sit at the front of the ring.
    while (chain.count > 0 && slots[chain.first].pos < windowStart) {
        unlink(chain, chain.first);
        if (++chain.first == chain.capacity)
            chain.first = 0;
        --chain.count;
    }

    const std::uint8_t* const here = data_ + p;
    // Matching never reads past the end of the data.
    const std::uint32_t reach = std::min(maxMatchLength_, dataSize_ - p);
    // Starting just below the shortest match means only matches of minMatchLength_ or more are
    // taken.
    std::uint32_t bestLength = minMatchLength_ - 1;
    std::uint32_t bestOffset = 0;
    // Walk in chain order; only a strictly longer match replaces the best one.
    for (std::uint16_t slot = chain.head; slot != kNoSlot; slot = slots[slot].next) {
        const std::uint32_t c = slots[slot].pos;
        // The source must end before p, so the match never overlaps what it produces.
        const std::uint32_t limit = std::min(p - c, reach);
        if (limit <= bestLength)
            continue;
        const std::uint8_t* const there = data_ + c;
        // limit > bestLength makes this index valid; a candidate differing there cannot beat the
        // best one.
        if (there[bestLength] != here[bestLength])
            continue;
        std::uint32_t k = 0;
        while (k < limit && there[k] == here[k])
            ++k;
        if (k > bestLength) {
            bestLength = k;
            bestOffset = p - c;
            if (k >= maxMatchLength_)
                break;
        }
    }

    // Without a match dataPos_ stays put, and the caller decides how far to move.
    if (bestOffset != 0)
        dataPos_ = p + bestLength;
    length = bestLength;
    return bestOffset;
}

// Swapping with empty vectors frees their capacity, not just their contents.
void LzssEncoder::releaseChains() {
    std::vector<Chain>().swap(chains_);
    std::vector<Slot>().swap(slots_);
}

// ---- Decoder ----------------------------------------------------------------------------------

int LzssDecoder::declaredSize(const std::uint8_t* stream, std::size_t streamSize,
                              std::uint32_t& declaredSize, std::uint32_t nMaxSize) {
    // Runs only the header checks; on any other result declaredSize is left as it was.
    const int result = readHeader(stream, streamSize, nMaxSize);
    if (result == Ok)
        declaredSize = dataSize_;
    return result;
}

// The output buffer must hold the declared size in bytes. The header is read again, so the bit
// state starts fresh whatever call came before.
int LzssDecoder::decode(const std::uint8_t* stream, std::size_t streamSize, std::uint8_t* data,
                        std::uint32_t nMaxSize) {
    if (const int result = readHeader(stream, streamSize, nMaxSize); result != Ok)
        return result;
    data_ = data;

    while (dataPos_ < dataSize_) {
        std::uint32_t flag = 0;
        if (!readBits(1, flag))
            return fail(Truncated);
        if (flag == 0) {
            std::uint32_t byte = 0;
            if (!readBits(8, byte))
                return fail(Truncated);
            data_[dataPos_++] = static_cast<std::uint8_t>(byte);
            continue;
        }
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (!readBits(static_cast<int>(offsetBits_), offset) ||
            !readBits(static_cast<int>(lengthBits_), length))
            return fail(Truncated);
        offset += minMatchLength_;
        length += minMatchLength_;
        // The source would start before the first byte produced.
        if (offset > dataPos_)
            return fail(BadOffset);
        // The copy would run past the declared size, so writes stay inside the caller's buffer.
        if (length > dataSize_ - dataPos_)
            return fail(PastEnd);
        // Byte by byte: a source overlapping the output repeats the bytes just produced.
        std::uint8_t* const out = data_ + dataPos_;
        const std::uint8_t* const from = out - offset;
        for (std::uint32_t k = 0; k < length; ++k)
            out[k] = from[k];
        dataPos_ += length;
    }
    return Ok;
}

int LzssDecoder::readHeader(const std::uint8_t* stream, std::size_t streamSize,
                            std::uint32_t nMaxSize) {
    stream_ = stream;
    // A null stream counts as empty and fails as ShortHeader.
    streamSize_ = stream == nullptr ? 0 : streamSize;
    streamPos_ = 0;
    bitBuffer_ = 0;
    bitsInBuffer_ = 0;
    dataPos_ = 0;
    dataSize_ = 0;
    failedAt_ = 0;

    if (streamSize_ < kHeaderBytes)
        return fail(ShortHeader);
    if (std::memcmp(stream, kMagic, sizeof kMagic) != 0)
        return fail(BadMagic);
    const std::uint8_t* const h = stream;
    const std::uint32_t declared = std::uint32_t{h[4]} << 24 | std::uint32_t{h[5]} << 16 |
                                   std::uint32_t{h[6]} << 8 | std::uint32_t{h[7]};
    // streamPos_ is moved to each field before its check, so failedAt_ points at the widths (8) or
    // at the size (4).
    streamPos_ = 8;
    offsetBits_ = h[8];
    lengthBits_ = h[9];
    if (offsetBits_ == 0 || offsetBits_ > kMaxFieldBits || lengthBits_ == 0 ||
        lengthBits_ > kMaxFieldBits)
        return fail(BadWidths);
    minMatchLength_ = minMatchLen(offsetBits_, lengthBits_);
    windowLength_ = (1u << offsetBits_) - 1 + minMatchLength_;
    maxMatchLength_ = (1u << lengthBits_) - 1 + minMatchLength_;

    // No token yields more bytes per bit than a longest match (or, in theory, a literal), so the
    // whole 16-bit words after the header bound the length they can describe.
    const std::uint64_t words =
        std::min<std::uint64_t>((streamSize_ - kHeaderBytes) / 2, 1ull << 32);
    const std::uint64_t bits = words * 16;
    const std::uint64_t matchBits = 1 + offsetBits_ + lengthBits_;
    const std::uint64_t producible = std::max(bits * maxMatchLength_ / matchBits, bits / 9);
    streamPos_ = 4;
    if (declared > kMaxDeclaredSize || declared > producible)
        return fail(BadLength);
    // Checked after BadLength, so this result means a stream that is plausible but larger than the
    // caller allows.
    if (declared > nMaxSize)
        return fail(OverLimit);

    dataSize_ = declared;
    streamPos_ = kHeaderBytes;
    return Ok;
}

// Returns false, consuming nothing of the partial word, when too few whole words remain.
bool LzssDecoder::readBits(int count, std::uint32_t& value) {
    // The stream comes in 16-bit words, high byte first; a word cut short is the end.
    while (bitsInBuffer_ < count) {
        if (streamSize_ - streamPos_ < 2)
            return false;
        bitBuffer_ =
            (bitBuffer_ << 16) | std::uint32_t{stream_[streamPos_]} << 8 | stream_[streamPos_ + 1];
        streamPos_ += 2;
        bitsInBuffer_ += 16;
    }
    bitsInBuffer_ -= count;
    // Takes the `count` bits just below those still pending, the oldest first.
    value = static_cast<std::uint32_t>(bitBuffer_ >> bitsInBuffer_) & ((1u << count) - 1);
    return true;
}

// Records where the stream was read when the check failed, for the caller to report.
int LzssDecoder::fail(int result) {
    failedAt_ = streamPos_;
    return result;
}

// ---- Whole buffers ----------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> lzssCompress(std::span<const std::uint8_t> data,
                                                      int level) {
    // The header holds a 32-bit size, so a larger input gives nothing.
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    // The output gets no more room than the input; a stream that would not come out 16 or more
    // bytes smaller fails instead.
    std::vector<std::uint8_t> out(data.size());
    std::uint32_t written = 0;
    LzssEncoder encoder;
    if (encoder.encode(data.data(), out.data(), static_cast<std::uint32_t>(data.size()), written,
                       level) != 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::vector<std::uint8_t>> lzssUncompress(std::span<const std::uint8_t> stream,
                                                        std::uint32_t maxSize) {
    LzssDecoder decoder;
    std::uint32_t size = 0;
    // Any result other than zero gives nothing, before any output is allocated.
    if (decoder.declaredSize(stream.data(), stream.size(), size, maxSize) != 0)
        return std::nullopt;
    // Sized from the checked header, which decode reads again with the same limit.
    std::vector<std::uint8_t> out(size);
    if (decoder.decode(stream.data(), stream.size(), out.data(), maxSize) != 0)
        return std::nullopt;
    return out;
}

} // namespace qm::core
