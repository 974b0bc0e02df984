#include "notifier/core/lzss.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qm::core {
namespace {

constexpr std::uint32_t kHashCount = 4096;
constexpr std::size_t kHeaderBytes = 10;
constexpr std::uint8_t kMagic[4] = {'L', 'Z', 'S', 'S'};
constexpr int kMaxFieldBits = 16;

// Shortest match, also the bias of both fields; the same on both sides of the stream.
std::uint32_t MinMatchLen(std::uint32_t windowBits, std::uint32_t lengthBits) {
    return std::max<std::uint32_t>((windowBits + lengthBits) / 9 + 1, 3);
}

} // namespace

// ---- Encoder ----------------------------------------------------------------------------------

int HS_LZSS_Compress::Compress(const std::uint8_t* bData, std::uint8_t* bCompressedData,
                               std::uint32_t nDataSize, std::uint32_t& nCompressedSize,
                               int nCompressionLevel) {
    if (nDataSize < 32)
        return 1;

    m_bData = bData;
    m_bCompressedData = bCompressedData;
    m_nDataSize = nDataSize;
    m_nDataStreamPos = 0;
    m_nCompressedSize = 0;
    m_nCompressedLong = 0;
    m_nCompressedBitsUsed = 0;

    switch (nCompressionLevel) {
    case 1:
        m_nWindowBits = 13;
        m_nHashChainLimit = 8;
        break;
    case 2:
        m_nWindowBits = 13;
        m_nHashChainLimit = 16;
        break;
    case 3:
        m_nWindowBits = 14;
        m_nHashChainLimit = 32;
        break;
    case 4:
        m_nWindowBits = 14;
        m_nHashChainLimit = 128;
        break;
    default:
        m_nWindowBits = 10;
        m_nHashChainLimit = 2;
        break;
    }
    m_nMatchLenBits = 4;
    m_nMinMatchLen = MinMatchLen(m_nWindowBits, m_nMatchLenBits);
    m_nWindowLen = (1u << m_nWindowBits) - 1 + m_nMinMatchLen;
    m_nMatchLen = (1u << m_nMatchLenBits) - 1 + m_nMinMatchLen;

    m_HashTable.assign(kHashCount, Chain{});
    m_Slots.clear();

    const bool ok = EncodeTokens();
    ReleaseChains();
    if (!ok)
        return 1;
    nCompressedSize = m_nCompressedSize;
    return 0;
}

bool HS_LZSS_Compress::EncodeTokens() {
    for (const std::uint8_t byte : kMagic)
        WriteBits(byte, 8);
    WriteBits(m_nDataSize >> 16, 16);
    WriteBits(m_nDataSize & 0xFFFF, 16);
    WriteBits(m_nWindowBits, 8);
    WriteBits(m_nMatchLenBits, 8);

    while (m_nDataStreamPos < m_nDataSize) {
        // Past this point the output would not be usefully smaller; the margin also keeps the
        // last tokens, the end marker and the flush inside a buffer of m_nDataSize bytes.
        if (m_nCompressedSize >= m_nDataSize - 16)
            return false;

        const std::uint32_t i = m_nDataStreamPos;
        std::uint32_t length1 = 0;
        const std::uint32_t offset1 = FindMatch(length1);
        const std::uint32_t after1 = m_nDataStreamPos;
        m_nDataStreamPos = i + 1;
        std::uint32_t length2 = 0;
        std::uint32_t offset2 = 0;
        if (i + 1 < m_nDataSize)
            offset2 = FindMatch(length2);

        if (offset1 == 0 && offset2 == 0) {
            WriteBits(m_bData[i], 9); // a 0 flag bit, then the byte
            m_nDataStreamPos = i + 1;
        } else if (length1 >= length2) {
            m_nDataStreamPos = after1;
            WriteBits(1, 1);
            WriteBits(offset1 - m_nMinMatchLen, static_cast<int>(m_nWindowBits));
            WriteBits(length1 - m_nMinMatchLen, static_cast<int>(m_nMatchLenBits));
        } else {
            WriteBits(m_bData[i], 9);
            WriteBits(1, 1);
            WriteBits(offset2 - m_nMinMatchLen, static_cast<int>(m_nWindowBits));
            WriteBits(length2 - m_nMinMatchLen, static_cast<int>(m_nMatchLenBits));
        }

        // Only now, after both searches of the step, do the covered positions become findable.
        for (std::uint32_t p = i; p < m_nDataStreamPos; ++p)
            HashAdd(Hash(p), p);
    }

    WriteBits(0, 16);
    FlushBits();
    return true;
}

void HS_LZSS_Compress::WriteBits(std::uint32_t value, int count) {
    if (count <= 0)
        return;
    m_nCompressedLong = (m_nCompressedLong << count) | (value & ((1u << count) - 1));
    m_nCompressedBitsUsed += count;
    // Whole 16-bit words leave once 32 bits are pending, so 16 to 31 bits stay behind.
    while (m_nCompressedBitsUsed >= 32) {
        const int shift = m_nCompressedBitsUsed - 16;
        m_bCompressedData[m_nCompressedSize] =
            static_cast<std::uint8_t>(m_nCompressedLong >> (shift + 8));
        m_bCompressedData[m_nCompressedSize + 1] =
            static_cast<std::uint8_t>(m_nCompressedLong >> shift);
        m_nCompressedSize += 2;
        m_nCompressedBitsUsed -= 16;
    }
}

void HS_LZSS_Compress::FlushBits() {
    const std::uint64_t aligned = m_nCompressedLong << (32 - m_nCompressedBitsUsed);
    for (int k = 0; k < 4; ++k)
        m_bCompressedData[m_nCompressedSize + k] =
            static_cast<std::uint8_t>(aligned >> (24 - 8 * k));
    m_nCompressedSize += 4;
    m_nCompressedBitsUsed = 0;
}

std::uint32_t HS_LZSS_Compress::Hash(std::uint32_t pos) const {
    const std::uint32_t b0 = m_bData[pos];
    const std::uint32_t b1 = pos + 1 < m_nDataSize ? m_bData[pos + 1] : 0;
    const std::uint32_t b2 = pos + 2 < m_nDataSize ? m_bData[pos + 2] : 0;
    return ((((b0 << 4) ^ b1) << 4 ^ b2) * 0x9E5Fu >> 4) & 0xFFF;
}

void HS_LZSS_Compress::HashAdd(std::uint32_t hash, std::uint32_t pos) {
    Chain& chain = m_HashTable[hash];
    if (chain.count == m_nHashChainLimit + 1) {
        // Full: the oldest position takes the new one where it stands in the chain, and its
        // slot becomes the newest of the ring.
        m_Slots[chain.base + chain.first].pos = pos;
        if (++chain.first == chain.capacity)
            chain.first = 0;
        return;
    }
    if (chain.count == chain.capacity)
        GrowRing(chain);
    std::uint32_t slot = chain.first + chain.count;
    if (slot >= chain.capacity)
        slot -= chain.capacity;
    ++chain.count;
    m_Slots[chain.base + slot] = Slot{pos, kNoSlot, chain.tail};
    if (chain.tail == kNoSlot)
        chain.head = static_cast<std::uint16_t>(slot);
    else
        m_Slots[chain.base + chain.tail].next = static_cast<std::uint16_t>(slot);
    chain.tail = static_cast<std::uint16_t>(slot);
}

void HS_LZSS_Compress::GrowRing(Chain& chain) {
    const auto limit = m_nHashChainLimit + 1;
    const std::uint32_t capacity = chain.capacity == 0
                                       ? std::min<std::uint32_t>(4, limit)
                                       : std::min<std::uint32_t>(2u * chain.capacity, limit);
    const auto base = static_cast<std::uint32_t>(m_Slots.size());
    m_Slots.resize(m_Slots.size() + capacity);
    // The ring is laid out afresh from slot 0, so every link is renumbered the same way.
    auto renumber = [&](std::uint16_t slot) -> std::uint16_t {
        if (slot == kNoSlot)
            return kNoSlot;
        return static_cast<std::uint16_t>(
            slot >= chain.first ? slot - chain.first : slot + chain.capacity - chain.first);
    };
    std::uint32_t from = chain.first;
    for (std::uint32_t k = 0; k < chain.count; ++k) {
        const Slot old = m_Slots[chain.base + from];
        m_Slots[base + k] = Slot{old.pos, renumber(old.next), renumber(old.prev)};
        if (++from == chain.capacity)
            from = 0;
    }
    chain.head = renumber(chain.head);
    chain.tail = renumber(chain.tail);
    chain.first = 0;
    chain.base = base;
    chain.capacity = static_cast<std::uint16_t>(capacity);
}

void HS_LZSS_Compress::Unlink(Chain& chain, std::uint16_t slot) {
    const Slot& s = m_Slots[chain.base + slot];
    if (s.prev == kNoSlot)
        chain.head = s.next;
    else
        m_Slots[chain.base + s.prev].next = s.next;
    if (s.next == kNoSlot)
        chain.tail = s.prev;
    else
        m_Slots[chain.base + s.next].prev = s.prev;
}

std::uint32_t HS_LZSS_Compress::FindMatch(std::uint32_t& length) {
    const std::uint32_t p = m_nDataStreamPos;
    const std::uint32_t windowStart = m_nWindowLen > p ? 0 : p - m_nWindowLen;
    Chain& chain = m_HashTable[Hash(p)];
    const Slot* const slots = m_Slots.data() + chain.base;

    // Positions that left the window are the oldest, so they sit at the front of the ring.
    while (chain.count > 0 && slots[chain.first].pos < windowStart) {
        Unlink(chain, chain.first);
        if (++chain.first == chain.capacity)
            chain.first = 0;
        --chain.count;
    }

    const std::uint8_t* const here = m_bData + p;
    const std::uint32_t reach = std::min(m_nMatchLen, m_nDataSize - p);
    std::uint32_t bestLength = m_nMinMatchLen - 1;
    std::uint32_t bestOffset = 0;
    // Walk in chain order; only a strictly longer match replaces the best one.
    for (std::uint16_t slot = chain.head; slot != kNoSlot; slot = slots[slot].next) {
        const std::uint32_t c = slots[slot].pos;
        // The source must end before p, so the match never overlaps what it produces.
        const std::uint32_t limit = std::min(p - c, reach);
        if (limit <= bestLength)
            continue;
        const std::uint8_t* const there = m_bData + c;
        if (there[bestLength] != here[bestLength])
            continue;
        std::uint32_t k = 0;
        while (k < limit && there[k] == here[k])
            ++k;
        if (k > bestLength) {
            bestLength = k;
            bestOffset = p - c;
            if (k >= m_nMatchLen)
                break;
        }
    }

    if (bestOffset != 0)
        m_nDataStreamPos = p + bestLength;
    length = bestLength;
    return bestOffset;
}

void HS_LZSS_Compress::ReleaseChains() {
    std::vector<Chain>().swap(m_HashTable);
    std::vector<Slot>().swap(m_Slots);
}

// ---- Decoder ----------------------------------------------------------------------------------

int HS_LZSS_Uncompress::GetUncompressedSize(const std::uint8_t* bCompressedData,
                                            std::size_t nCompressedAvail,
                                            std::uint32_t& nUncompressedSize,
                                            std::uint32_t nMaxSize) {
    const int result = ReadHeader(bCompressedData, nCompressedAvail, nMaxSize);
    if (result == kOk)
        nUncompressedSize = m_nDataSize;
    return result;
}

int HS_LZSS_Uncompress::Uncompress(const std::uint8_t* bCompressedData,
                                   std::size_t nCompressedAvail, std::uint8_t* bData,
                                   std::uint32_t nMaxSize) {
    if (const int result = ReadHeader(bCompressedData, nCompressedAvail, nMaxSize); result != kOk)
        return result;
    m_bData = bData;

    while (m_nDataStreamPos < m_nDataSize) {
        std::uint32_t flag = 0;
        if (!ReadBits(1, flag))
            return Fail(kTruncated);
        if (flag == 0) {
            std::uint32_t byte = 0;
            if (!ReadBits(8, byte))
                return Fail(kTruncated);
            m_bData[m_nDataStreamPos++] = static_cast<std::uint8_t>(byte);
            continue;
        }
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        if (!ReadBits(static_cast<int>(m_nWindowBits), offset) ||
            !ReadBits(static_cast<int>(m_nMatchLenBits), length))
            return Fail(kTruncated);
        offset += m_nMinMatchLen;
        length += m_nMinMatchLen;
        if (offset > m_nDataStreamPos)
            return Fail(kBadOffset);
        if (length > m_nDataSize - m_nDataStreamPos)
            return Fail(kPastEnd);
        // Byte by byte: a source overlapping the output repeats the bytes just produced.
        std::uint8_t* const out = m_bData + m_nDataStreamPos;
        const std::uint8_t* const from = out - offset;
        for (std::uint32_t k = 0; k < length; ++k)
            out[k] = from[k];
        m_nDataStreamPos += length;
    }
    return kOk;
}

int HS_LZSS_Uncompress::ReadHeader(const std::uint8_t* bCompressedData,
                                   std::size_t nCompressedAvail, std::uint32_t nMaxSize) {
    m_bCompressedData = bCompressedData;
    m_nCompressedAvail = bCompressedData == nullptr ? 0 : nCompressedAvail;
    m_nCompressedStreamPos = 0;
    m_nCompressedLong = 0;
    m_nCompressedBitsUsed = 0;
    m_nDataStreamPos = 0;
    m_nDataSize = 0;
    m_nFailedAt = 0;

    if (m_nCompressedAvail < kHeaderBytes)
        return Fail(kShortHeader);
    if (std::memcmp(bCompressedData, kMagic, sizeof kMagic) != 0)
        return Fail(kBadMagic);
    const std::uint8_t* const h = bCompressedData;
    const std::uint32_t declared = std::uint32_t{h[4]} << 24 | std::uint32_t{h[5]} << 16 |
                                   std::uint32_t{h[6]} << 8 | std::uint32_t{h[7]};
    m_nCompressedStreamPos = 8;
    m_nWindowBits = h[8];
    m_nMatchLenBits = h[9];
    if (m_nWindowBits == 0 || m_nWindowBits > kMaxFieldBits || m_nMatchLenBits == 0 ||
        m_nMatchLenBits > kMaxFieldBits)
        return Fail(kBadWidths);
    m_nMinMatchLen = MinMatchLen(m_nWindowBits, m_nMatchLenBits);
    m_nWindowLen = (1u << m_nWindowBits) - 1 + m_nMinMatchLen;
    m_nMatchLen = (1u << m_nMatchLenBits) - 1 + m_nMinMatchLen;

    // No token yields more bytes per bit than a longest match (or, in theory, a literal), so the
    // whole 16-bit words after the header bound the length they can describe.
    const std::uint64_t words =
        std::min<std::uint64_t>((m_nCompressedAvail - kHeaderBytes) / 2, 1ull << 32);
    const std::uint64_t bits = words * 16;
    const std::uint64_t matchBits = 1 + m_nWindowBits + m_nMatchLenBits;
    const std::uint64_t producible = std::max(bits * m_nMatchLen / matchBits, bits / 9);
    m_nCompressedStreamPos = 4;
    if (declared > kMaxDeclaredSize || declared > producible)
        return Fail(kBadLength);
    if (declared > nMaxSize)
        return Fail(kOverLimit);

    m_nDataSize = declared;
    m_nCompressedStreamPos = kHeaderBytes;
    return kOk;
}

bool HS_LZSS_Uncompress::ReadBits(int count, std::uint32_t& value) {
    // The stream comes in 16-bit words, high byte first; a word cut short is the end.
    while (m_nCompressedBitsUsed < count) {
        if (m_nCompressedAvail - m_nCompressedStreamPos < 2)
            return false;
        m_nCompressedLong = (m_nCompressedLong << 16) |
                            std::uint32_t{m_bCompressedData[m_nCompressedStreamPos]} << 8 |
                            m_bCompressedData[m_nCompressedStreamPos + 1];
        m_nCompressedStreamPos += 2;
        m_nCompressedBitsUsed += 16;
    }
    m_nCompressedBitsUsed -= count;
    value = static_cast<std::uint32_t>(m_nCompressedLong >> m_nCompressedBitsUsed) &
            ((1u << count) - 1);
    return true;
}

int HS_LZSS_Uncompress::Fail(int result) {
    m_nFailedAt = m_nCompressedStreamPos;
    return result;
}

// ---- Whole buffers ----------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> LzssCompress(std::span<const std::uint8_t> data,
                                                      int level) {
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    std::vector<std::uint8_t> out(data.size());
    std::uint32_t written = 0;
    HS_LZSS_Compress encoder;
    if (encoder.Compress(data.data(), out.data(), static_cast<std::uint32_t>(data.size()), written,
                         level) != 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<std::vector<std::uint8_t>> LzssUncompress(std::span<const std::uint8_t> stream,
                                                        std::uint32_t maxSize) {
    HS_LZSS_Uncompress decoder;
    std::uint32_t size = 0;
    if (decoder.GetUncompressedSize(stream.data(), stream.size(), size, maxSize) != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (decoder.Uncompress(stream.data(), stream.size(), out.data(), maxSize) != 0)
        return std::nullopt;
    return out;
}

} // namespace qm::core
