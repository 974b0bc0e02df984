/*
 * Tests the LZSS compressor and decompressor against each other and against a slow bit-exact
 * model. Deterministic generators build inputs of several shapes. ReferenceEncoder fixes the exact
 * stream lzssCompress must produce at every level, and StreamBuilder writes token streams by hand
 * so the decoder can be fed exact or damaged input. A stream is a ten-byte header (magic,
 * big-endian 32-bit length, window bits, length bits) followed by tokens packed most significant
 * bit first and emitted as 16-bit big-endian words. The decoder tests cover each error code, the
 * caller's size limit, trailing and truncated input, and overlapping copies.
 */
#include "notifier/core/lzss.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qm::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Concatenates unit the given number of times; zero times or an empty unit yields an empty vector.
Bytes repeat(std::string_view unit, std::size_t times) {
    Bytes out;
    for (std::size_t k = 0; k < times; ++k)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// The fixed seed makes each call reproducible; values are uniform over 0 to alphabet - 1, so
// alphabet 3 yields only bytes 0, 1 and 2, which crowd a few hash chains.
Bytes randomBytes(std::size_t size, unsigned seed, int alphabet = 256) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(pick(rng));
    return out;
}

// Runs of varying bytes and lengths, with stretches of noise between them.
Bytes runs(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Run length is 1 to 300; the value is zero three times in four, otherwise the low byte of
        // a fresh random word.
        const std::size_t len = rng() % 300 + 1;
        const auto value = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);
        out.insert(out.end(), len, value);
        // Then 0 to 7 bytes of noise follow each run.
        for (std::size_t k = rng() % 8; k > 0; --k)
            out.push_back(static_cast<std::uint8_t>(rng()));
    }
    // The last run or its noise overshoots, so trimming gives exactly size bytes.
    out.resize(size);
    return out;
}

Bytes textBytes(std::size_t size, unsigned seed) {
    static const char* const words[] = {"mail ",     "server ", "imap.",   "example.com ", "login ",
                                        "reminder ", "event ",  "the ",    "of ",          "and ",
                                        "993 ",      "Quorva ", "unseen ", "letters ",     "\r\n"};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Whole words are appended until size is reached; the final resize may cut the last word
        // short.
        const std::string_view w = words[rng() % std::size(words)];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(size);
    return out;
}

// Records of UTF-16LE names and little-endian numbers, as the state image lays out accounts.
Bytes utf16Records(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out;
    // Each string is one count byte, the number of UTF-16 units rather than bytes, then each unit
    // low byte first.
    auto text = [&](std::u16string_view s) {
        out.push_back(static_cast<std::uint8_t>(s.size()));
        for (char16_t c : s) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    };
    while (out.size() < size) {
        std::u16string login = u"user";
        login += static_cast<char16_t>(u'0' + rng() % 10);
        // Adds one of the 32 code points from Cyrillic а upward, whose high byte is nonzero,
        // unlike the ASCII units.
        login += static_cast<char16_t>(u'а' + rng() % 32);
        text(login);
        text(u"imap.example.com");
        text(u"Почта");
        // An odd draw gives 993, otherwise a full random 32-bit value; either is written low byte
        // first.
        const std::uint32_t port = rng() % 2 ? 993 : rng();
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(port >> (8 * k)));
        // Each record ends with 0 to 23 zero bytes.
        out.insert(out.end(), rng() % 24, 0);
    }
    out.resize(size);
    return out;
}

// The encoder exactly as first written: one heap node per position, bit-at-a-time output.
// Slow and plain, it pins down the choice of every match.
class ReferenceEncoder {
public:
    // Returns 1 when input is under 32 bytes or when the stream has reached size - 16 bytes before
    // a token, leaving out partly written; otherwise returns 0 with the whole stream in out.
    // Matching is lazy: each step searches at i and at i + 1 and keeps the match at i unless the
    // one at i + 1 is strictly longer, in which case byte i goes out as a literal first.
    int encode(const Bytes& in, Bytes& out, int level) {
        if (in.size() < 32)
            return 1;
        data_ = &in;
        size_ = static_cast<std::uint32_t>(in.size());
        out_ = &out;
        out.clear();
        // Levels 1 to 4 widen the window and lengthen the chains; every other level, including 0,
        // 7 and -1, takes a 10-bit window with chains of three nodes.
        switch (level) {
        case 1:
            windowBits_ = 13, chainLimit_ = 8;
            break;
        case 2:
            windowBits_ = 13, chainLimit_ = 16;
            break;
        case 3:
            windowBits_ = 14, chainLimit_ = 32;
            break;
        case 4:
            windowBits_ = 14, chainLimit_ = 128;
            break;
        default:
            windowBits_ = 10, chainLimit_ = 2;
        }
        // With 4 length bits this is 3 at every level: 10, 13 and 14 window bits give 14/9+1,
        // 17/9+1 and 18/9+1, none above 3.
        minMatch_ = std::max<std::uint32_t>((windowBits_ + lengthBits_) / 9 + 1, 3);
        // Largest offset the field can hold, since offset - 3 must fit in windowBits_: 14 bits
        // allow offsets up to 16386.
        windowLen_ = (1u << windowBits_) - 1 + minMatch_;
        // Longest match: 15 + 3 = 18 bytes.
        matchLen_ = (1u << lengthBits_) - 1 + minMatch_;
        // Chains from an earlier call are dropped, but acc_, used_ and written_ are not reset, so
        // the tests build a new object for each call.
        for (auto& head : table_)
            head.reset();

        for (char c : std::string_view("LZSS"))
            writeBits(static_cast<std::uint8_t>(c), 8);
        // The header is four magic bytes, the size as two big-endian 16-bit halves, then both
        // widths: 80 bits, which leaves 16 bits pending in the accumulator.
        writeBits(size_ >> 16, 16);
        writeBits(size_ & 0xFFFF, 16);
        writeBits(windowBits_, 8);
        writeBits(lengthBits_, 8);
        pos_ = 0;
        while (pos_ < size_) {
            // Checked only before each token, so the last token and the end bits may still take
            // the stream past size - 16 bytes; size_ is at least 32, so the subtraction cannot
            // wrap.
            if (written_ >= size_ - 16)
                return 1;
            const std::uint32_t i = pos_;
            std::uint32_t len1 = 0, len2 = 0, off2 = 0;
            // findMatch moves pos_ past any match it finds, so after1 marks where a match at i
            // would end.
            const std::uint32_t off1 = findMatch(len1);
            const std::uint32_t after1 = pos_;
            pos_ = i + 1;
            if (i + 1 < size_)
                off2 = findMatch(len2);
            // A failed search reports length minMatch_ - 1, so comparing len1 with len2 also ranks
            // any found match above a missing one; at the last byte len2 stays 0.
            if (off1 == 0 && off2 == 0) {
                writeBits(0, 1);
                writeBits(in[i], 8);
                pos_ = i + 1;
            } else if (len1 >= len2) {
                pos_ = after1;
                writeMatch(off1, len1);
            } else {
                writeBits(0, 1);
                writeBits(in[i], 8);
                writeMatch(off2, len2);
            }
            // Positions are hashed only after both searches, so the search at i + 1 never sees
            // position i as a candidate.
            for (std::uint32_t p = i; p < pos_; ++p)
                hashAdd(hashAt(p), p);
        }
        // Sixteen zero bits end the tokens; the empty write then flushes the pending bits padded
        // with zeros to a full 32-bit word, so 17 to 32 zero bits follow the last token.
        writeBits(0, 16);
        writeBits(0, 0);
        return 0;
    }

private:
    // One stored position; each node owns the rest of its chain.
    struct Node {
        std::uint32_t pos = 0;
        std::unique_ptr<Node> next;
    };

    // Shifts bits in most significant first; whenever 32 are held, the top 16 go out as two
    // big-endian bytes and the rest stay. A call with value and count both 0 is the flush: the
    // used_ pending bits move to the top and all four bytes go out.
    void writeBits(std::uint32_t value, int count) {
        if (value == 0 && count == 0) {
            acc_ <<= 32 - used_;
            for (int shift = 24; shift >= 0; shift -= 8)
                out_->push_back(static_cast<std::uint8_t>(acc_ >> shift));
            written_ += 4;
            used_ = 0;
            return;
        }
        for (int bit = count - 1; bit >= 0; --bit) {
            acc_ = acc_ << 1 | (value >> bit & 1);
            if (++used_ == 32) {
                out_->push_back(static_cast<std::uint8_t>(acc_ >> 24));
                out_->push_back(static_cast<std::uint8_t>(acc_ >> 16));
                written_ += 2;
                // The emitted bits stay in the upper half and shift out of the 32-bit accumulator
                // as new bits arrive.
                used_ -= 16;
            }
        }
    }
    // At level 4 a match takes 19 bits (1 + 14 + 4), against 9 for a literal; both fields are
    // stored less minMatch_, so each must be at least 3.
    void writeMatch(std::uint32_t offset, std::uint32_t length) {
        writeBits(1, 1);
        writeBits(offset - minMatch_, static_cast<int>(windowBits_));
        writeBits(length - minMatch_, static_cast<int>(lengthBits_));
    }
    // Reads past the end as 0, so the last two positions still hash.
    std::uint32_t at(std::uint32_t p) const { return p < size_ ? (*data_)[p] : 0; }
    // Mixes three bytes into a 12-bit index over the 4096 chain heads; different triples can
    // collide, which findMatch absorbs by comparing the real bytes.
    std::uint32_t hashAt(std::uint32_t p) const {
        return (((at(p) * 16 ^ at(p + 1)) * 16 ^ at(p + 2)) * 0x9E5Fu) >> 4 & 0xFFF;
    }
    // Appends p at the tail while the chain holds at most chainLimit_ nodes, so a chain grows to
    // chainLimit_ + 1. Once full, the node with the smallest position is overwritten in place, so
    // chain order is not age order; at level 0 a fourth insert replaces the oldest of three.
    void hashAdd(std::uint32_t h, std::uint32_t p) {
        if (!table_[h]) {
            table_[h] = std::make_unique<Node>(Node{p, nullptr});
            return;
        }
        Node* node = table_[h].get();
        for (std::uint32_t steps = 0; steps < chainLimit_; ++steps) {
            if (!node->next) {
                node->next = std::make_unique<Node>(Node{p, nullptr});
                return;
            }
            node = node->next.get();
        }
        Node* smallest = table_[h].get();
        for (Node* n = smallest; n; n = n->next.get())
            if (n->pos < smallest->pos)
                smallest = n;
        smallest->pos = p;
    }
    // Unlinks every node of chain h whose position lies before start, freeing it through the
    // unique_ptr and keeping the rest in order; only the chain about to be searched is pruned.
    void hashPrune(std::uint32_t h, std::uint32_t start) {
        std::unique_ptr<Node>* link = &table_[h];
        while (*link) {
            if ((*link)->pos < start)
                *link = std::move((*link)->next);
            else
                link = &(*link)->next;
        }
    }
    // Comparison stops at p, so a match never overlaps the bytes it produces and its length never
    // exceeds its offset. A candidate must beat bestLen strictly, so among equal lengths the
    // earlier node wins, and reaching matchLen_ ends the walk. Returns offset 0 and length
    // minMatch_ - 1 when nothing of minMatch_ bytes is found; otherwise it advances pos_ by the
    // length.
    std::uint32_t findMatch(std::uint32_t& length) {
        const std::uint32_t p = pos_;
        std::uint32_t bestOff = 0, bestLen = minMatch_ - 1;
        // Candidates at or after start keep p - c within windowLen_, so the offset always fits its
        // field.
        const std::uint32_t start = windowLen_ > p ? 0 : p - windowLen_;
        const std::uint32_t h = hashAt(p);
        hashPrune(h, start);
        for (Node* n = table_[h].get(); n; n = n->next.get()) {
            const std::uint32_t c = n->pos;
            std::uint32_t k = 0;
            while (c + k < p && p + k < size_ && (*data_)[p + k] == (*data_)[c + k])
                ++k;
            if (k > bestLen) {
                if (k >= matchLen_) {
                    bestLen = matchLen_, bestOff = p - c;
                    break;
                }
                bestLen = k, bestOff = p - c;
            }
        }
        if (bestOff != 0)
            pos_ += bestLen;
        length = bestLen;
        return bestOff;
    }

    const Bytes* data_ = nullptr;
    Bytes* out_ = nullptr;
    // written_ counts the bytes pushed to out_, header included.
    std::uint32_t size_ = 0, pos_ = 0, written_ = 0;
    std::uint32_t acc_ = 0;
    // Number of pending bits held in acc_.
    int used_ = 0;
    std::uint32_t windowBits_ = 0, lengthBits_ = 4, chainLimit_ = 0;
    std::uint32_t minMatch_ = 0, windowLen_ = 0, matchLen_ = 0;
    // One chain head per 12-bit hash value.
    std::unique_ptr<Node> table_[4096];
};

// Hand-made streams: header, then tokens given as (flag, value, bits) fields.
class StreamBuilder {
public:
    // The length goes big-endian straight into the header and both widths are taken as given, so
    // invalid headers can be built.
    StreamBuilder(std::uint32_t declared, std::uint8_t windowBits, std::uint8_t lengthBits)
        : bytes_{'L',
                 'Z',
                 'S',
                 'S',
                 static_cast<std::uint8_t>(declared >> 24),
                 static_cast<std::uint8_t>(declared >> 16),
                 static_cast<std::uint8_t>(declared >> 8),
                 static_cast<std::uint8_t>(declared),
                 windowBits,
                 lengthBits},
          windowBits_(windowBits), lengthBits_(lengthBits) {}
    StreamBuilder& literal(std::uint8_t b) { return put(0, 1).put(b, 8); }
    // Subtracts 3, the minimum match length at every level; put keeps only the low windowBits_ and
    // lengthBits_ bits of each field.
    StreamBuilder& match(std::uint32_t offset, std::uint32_t length) {
        return put(1, 1).put(offset - 3, windowBits_).put(length - 3, lengthBits_);
    }
    // With the end marker and its 1 to 16 bits of padding, or cut at the next word boundary.
    Bytes finish(bool endMarker = true) {
        // Seventeen zero bits, each stored as one entry of bits_.
        if (endMarker)
            put(0, 17);
        // Pads to a whole 16-bit word; since finish changes bits_, a second call would add another
        // marker.
        while (bits_.size() % 16 != 0)
            bits_.push_back(0);
        Bytes out = bytes_;
        // Eight bits per byte, the first bit most significant; the 16-bit padding guarantees whole
        // bytes.
        for (std::size_t k = 0; k < bits_.size(); k += 8) {
            std::uint8_t b = 0;
            for (std::size_t j = 0; j < 8; ++j)
                b = static_cast<std::uint8_t>(b << 1 | bits_[k + j]);
            out.push_back(b);
        }
        return out;
    }

private:
    StreamBuilder& put(std::uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit)
            bits_.push_back(value >> bit & 1);
        return *this;
    }
    Bytes bytes_;
    std::vector<int> bits_;
    int windowBits_, lengthBits_;
};

// Decodes into a buffer of exactly the declared length, so any overrun shows under ASan.
int decode(const Bytes& stream, Bytes& out) {
    LzssDecoder decoder;
    std::uint32_t size = 0;
    // A header error returns before any buffer is allocated.
    if (const int r = decoder.declaredSize(stream.data(), stream.size(), size); r != 0)
        return r;
    auto buffer = std::make_unique<std::uint8_t[]>(size);
    const int r = decoder.decode(stream.data(), stream.size(), buffer.get());
    // The buffer is copied out even when decoding fails, so out then has the declared size.
    out.assign(buffer.get(), buffer.get() + size);
    return r;
}

TEST(Lzss, StreamsMatchTheirTokensBitForBit) {
    // Expected bytes were packed by hand from each input's token list.
    struct Row {
        const char* name;
        Bytes input;
        int level;
        Bytes stream;
    } rows[] = {
        // A A A m(3,3) A m(7,7) A m(15,15) m(30,18) m(48,18) m(66,18) m(84,16)
        {"run100_level4", Bytes(100, 'A'), 4, {0x4C, 0x5A, 0x53, 0x53, 0x00, 0x00, 0x00, 0x64,
                                               0x0E, 0x04, 0x20, 0x90, 0x48, 0x30, 0x00, 0x00,
                                               0x83, 0x00, 0x11, 0x08, 0x30, 0x03, 0x32, 0x00,
                                               0xDF, 0xC0, 0x2D, 0xF8, 0x07, 0xFF, 0x01, 0x47,
                                               0x40, 0x00, 0x00, 0x00}},
        // A A A m(3,3) A m(7,7) A m(15,15) m(30,7): the shortest run that compresses
        {"run37_level4", Bytes(37, 'A'), 4, {0x4C, 0x5A, 0x53, 0x53, 0x00, 0x00, 0x00,
                                             0x25, 0x0E, 0x04, 0x20, 0x90, 0x48, 0x30,
                                             0x00, 0x00, 0x83, 0x00, 0x11, 0x08, 0x30,
                                             0x03, 0x32, 0x00, 0xDA, 0x00, 0x00, 0x00}},
        // a b c m(3,3) m(6,6) m(12,12) m(24,18) m(42,18); ties go to the match at i
        {"abc20_level4", repeat("abc", 20), 4, {0x4C, 0x5A, 0x53, 0x53, 0x00, 0x00, 0x00,
                                                0x3C, 0x0E, 0x04, 0x30, 0x98, 0x8C, 0x70,
                                                0x00, 0x02, 0x00, 0x19, 0xC0, 0x09, 0x98,
                                                0x02, 0xBF, 0x00, 0x9F, 0xC0, 0x00, 0x00}},
        // Chains of three nodes: each insert into a full chain overwrites its oldest position,
        // so from position 12 on the longest reach is 9: a b c m(3,3) m(6,6) 5 x m(9,9) m(3,3)
        {"abc20_level0", repeat("abc", 20), 0, {0x4C, 0x5A, 0x53, 0x53, 0x00, 0x00, 0x00, 0x3C,
                                                0x0A, 0x04, 0x30, 0x98, 0x8C, 0x70, 0x00, 0x20,
                                                0x19, 0xC0, 0x66, 0x80, 0xCD, 0x01, 0x9A, 0x03,
                                                0x34, 0x06, 0x68, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    // The output buffer is only as large as the input; the refusal rule keeps every accepted
    // stream within it.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LzssEncoder encoder;
        Bytes out(r.input.size());
        std::uint32_t written = 0;
        ASSERT_EQ(encoder.encode(r.input.data(), out.data(),
                                 static_cast<std::uint32_t>(r.input.size()), written, r.level),
                  0);
        // written is the stream's byte count; the rest of the buffer is dropped.
        out.resize(written);
        EXPECT_EQ(out, r.stream);
        Bytes back;
        // The hand-packed stream is decoded too, so it is checked against both sides.
        EXPECT_EQ(decode(r.stream, back), 0);
        EXPECT_EQ(back, r.input);
    }
    // Every unknown level is the same 10-bit setting.
    EXPECT_EQ(lzssCompress(repeat("abc", 20), 7), rows[3].stream);
    EXPECT_EQ(lzssCompress(repeat("abc", 20), -1), rows[3].stream);
}

TEST(Lzss, RefusesInputThatWouldNotShrink) {
    struct Row {
        const char* name;
        Bytes input;
        int level;
    } rows[] = {
        {"empty", {}, 4},
        {"31_bytes", Bytes(31, 'A'), 4},
        {"run32", Bytes(32, 'A'), 4},
        {"run36", Bytes(36, 'A'), 4},
        {"run37_with_chains_of_three", Bytes(37, 'A'), 0},
        {"random", randomBytes(4000, 1), 4},
        {"random_level1", randomBytes(4000, 2), 1},
    };
    // Inputs under 32 bytes are refused outright; the rest are expected to be refused because
    // their streams would not stay short enough, even 37 'A's, which succeed at level 4 but not
    // with level 0's chains of three.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LzssEncoder encoder;
        Bytes out(r.input.size());
        // A sentinel: a refusal must leave written unchanged.
        std::uint32_t written = 12345;
        EXPECT_EQ(encoder.encode(r.input.data(), out.data(),
                                 static_cast<std::uint32_t>(r.input.size()), written, r.level),
                  1);
        EXPECT_EQ(written, 12345u);
        EXPECT_FALSE(lzssCompress(r.input, r.level).has_value());
    }
}

TEST(Lzss, EncoderMatchesReferenceAndRoundTripsAtEveryLevel) {
    struct Input {
        const char* name;
        Bytes data;
    } inputs[] = {
        {"random", randomBytes(6000, 3)},
        {"three_letters", randomBytes(40000, 4, 3)}, // few hashes: full chains, pruning
        {"runs", runs(40000, 5)},
        {"text", textBytes(30000, 6)},
        {"utf16_records", utf16Records(40000, 7)},
        {"zeros", Bytes(20000, 0)},
        // At 10 window bits this ends in 56 bytes: past size - 16 once the last token is out.
        {"ends_inside_the_margin",
         [] {
             Bytes b(68, 'A');
             b[6] = 0xDF;
             return b;
         }()},
    };
    for (const auto& in : inputs) {
        // Levels 0 and 7 both fall to the default setting.
        for (const int level : {1, 2, 3, 4, 0, 7}) {
            SCOPED_TRACE(std::string(in.name) + " level " + std::to_string(level));
            Bytes expected;
            // A new model object per call, so no state carries over.
            const int expectedResult = ReferenceEncoder().encode(in.data, expected, level);
            const auto actual = lzssCompress(in.data, level);
            // Refusals must agree with the model as well as the accepted streams.
            ASSERT_EQ(actual.has_value(), expectedResult == 0);
            if (!actual)
                continue;
            ASSERT_EQ(*actual, expected);
            EXPECT_LE(actual->size(), in.data.size());
            EXPECT_EQ(lzssUncompress(*actual), in.data);
        }
    }
}

TEST(Lzss, ObjectsServeSeveralCallsInTurn) {
    const Bytes first = textBytes(5000, 8);
    const Bytes second = utf16Records(7000, 9);
    LzssEncoder encoder;
    Bytes out(second.size());
    std::uint32_t written = 0;
    // The second call must match a fresh compression, which also requires lzssCompress's default
    // level to give the level-4 stream.
    ASSERT_EQ(encoder.encode(first.data(), out.data(), 5000, written, 4), 0);
    ASSERT_EQ(encoder.encode(second.data(), out.data(), 7000, written, 4), 0);
    out.resize(written);
    EXPECT_EQ(out, lzssCompress(second));

    LzssDecoder decoder;
    // Declares 9 bytes at 14/4 bits, but its only word begins a match (flag 1), which needs 19
    // bits.
    const Bytes bad = {'L', 'Z', 'S', 'S', 0, 0, 0, 9, 14, 4, 0x80, 0};
    Bytes sink(9);
    EXPECT_NE(decoder.decode(bad.data(), bad.size(), sink.data()), 0);
    Bytes back(second.size());
    // The failed call must not disturb the next one.
    EXPECT_EQ(decoder.decode(out.data(), out.size(), back.data()), 0);
    EXPECT_EQ(back, second);
}

TEST(Lzss, DecoderRefusesDamagedStreams) {
    const Bytes run100 = *lzssCompress(Bytes(100, 'A')); // 36 bytes, tokens end at bit 258
    auto withLength = [&](std::uint32_t n) {
        Bytes s = run100;
        s[4] = static_cast<std::uint8_t>(n >> 24), s[5] = static_cast<std::uint8_t>(n >> 16);
        s[6] = static_cast<std::uint8_t>(n >> 8), s[7] = static_cast<std::uint8_t>(n);
        return s;
    };
    // Keeps the first n bytes of the stream.
    auto cut = [&](std::size_t n) { return Bytes(run100.begin(), run100.begin() + n); };
    auto patched = [&](std::size_t at, std::uint8_t value) {
        Bytes s = run100;
        s[at] = value;
        return s;
    };
    using R = LzssDecoder;
    struct Row {
        const char* name;
        Bytes stream;
        int header; // result of declaredSize
        int decode; // result of decode
    } rows[] = {
        {"empty", {}, R::ShortHeader, R::ShortHeader},
        {"nine_bytes", cut(9), R::ShortHeader, R::ShortHeader},
        {"wrong_magic", patched(3, 's'), R::BadMagic, R::BadMagic},
        {"window_bits_0", patched(8, 0), R::BadWidths, R::BadWidths},
        {"window_bits_17", patched(8, 17), R::BadWidths, R::BadWidths},
        {"length_bits_0", patched(9, 0), R::BadWidths, R::BadWidths},
        {"length_bits_17", patched(9, 17), R::BadWidths, R::BadWidths},
        {"length_over_limit", withLength(R::kMaxDeclaredSize + 1), R::BadLength, R::BadLength},
        // One 16-bit word after the header: at most 16 * 18 / 19 = 15 bytes at 14/4 bits...
        {"one_word_15", StreamBuilder(15, 14, 4).literal('x').finish(false), R::Ok, R::Truncated},
        {"one_word_16", StreamBuilder(16, 14, 4).literal('x').finish(false), R::BadLength,
         R::BadLength},
        // ...and 16 * 18 / 15 = 19 at 10/4 bits.
        {"one_word_19_narrow", StreamBuilder(19, 10, 4).literal('x').finish(false), R::Ok,
         R::Truncated},
        {"one_word_20_narrow", StreamBuilder(20, 10, 4).literal('x').finish(false), R::BadLength,
         R::BadLength},
        {"cut_inside_tokens", cut(32), R::Ok, R::Truncated},
        {"cut_inside_a_word", cut(33), R::Ok, R::Truncated},
        {"longer_than_its_tokens", withLength(110), R::Ok, R::Truncated},
        {"shorter_than_its_tokens", withLength(99), R::Ok, R::PastEnd},
        {"match_before_start", StreamBuilder(10, 14, 4).literal('x').match(3, 3).finish(), R::Ok,
         R::BadOffset},
        {"match_past_end",
         StreamBuilder(5, 14, 4).literal('x').literal('y').literal('z').match(3, 3).finish(), R::Ok,
         R::PastEnd},
    };
    // Bytes 0 to 3 hold the magic, 4 to 7 the length, 8 and 9 the widths, which these rows require
    // to lie in 1 to 16. The one-word rows bound the declared length by what the bits could yield:
    // a 16-bit word holds 16/19 of a 19-bit match (1 + 14 + 4) of up to 18 bytes (15 + 3), hence
    // 15; a 10-bit window makes a match 15 bits, hence 19.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LzssDecoder decoder;
        // A sentinel: a failing declaredSize must leave size untouched.
        std::uint32_t size = 777;
        // Length 110 leaves the tokens short of it (Truncated); 99 makes the final 16-byte match
        // at 84 run past it (PastEnd).
        EXPECT_EQ(decoder.declaredSize(r.stream.data(), r.stream.size(), size), r.header);
        if (r.header != R::Ok) {
            EXPECT_EQ(size, 777u);
        }
        Bytes out;
        EXPECT_EQ(decode(r.stream, out), r.decode);
        // Each damaged stream is also refused through the wrapper.
        EXPECT_FALSE(lzssUncompress(r.stream).has_value());
    }
}

TEST(Lzss, DecoderRefusesALengthBeyondTheCallersLimitBeforeDecoding) {
    // 8 literals, then 4095 matches of 65538 bytes at 16-bit lengths: 10 KB that truly decode
    // to 256 MiB, so only the caller's limit can stop them.
    constexpr std::uint32_t kBomb = 8 + 4095u * 65538;
    StreamBuilder builder(kBomb, 4, 16);
    for (int k = 0; k < 8; ++k)
        builder.literal(static_cast<std::uint8_t>(k));
    for (int k = 0; k < 4095; ++k)
        builder.match(8, 65538);
    const Bytes bomb = builder.finish();
    ASSERT_LT(bomb.size(), 11000u);

    using R = LzssDecoder;
    struct Row {
        const char* name;
        std::uint32_t limit;
        int header;
    } rows[] = {
        {"no limit of its own", R::kMaxDeclaredSize, R::Ok},
        {"exactly the limit", kBomb, R::Ok},
        {"one byte short", kBomb - 1, R::OverLimit},
        {"a state file's limit", 16u << 20, R::OverLimit},
    };
    // At or above the declared length the header passes and size becomes kBomb; below it,
    // OverLimit is reported at byte 4, where the length field starts.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LzssDecoder decoder;
        std::uint32_t size = 777;
        EXPECT_EQ(decoder.declaredSize(bomb.data(), bomb.size(), size, r.limit), r.header);
        EXPECT_EQ(size, r.header == R::Ok ? kBomb : 777u);
        if (r.header != R::Ok) {
            EXPECT_EQ(decoder.failedAt(), 4u) << "refused at the declared length";
            // No output buffer is needed to be refused: nothing is written before the header.
            EXPECT_EQ(decoder.decode(bomb.data(), bomb.size(), nullptr, r.limit), R::OverLimit);
            EXPECT_FALSE(lzssUncompress(bomb, r.limit).has_value());
        }
    }
    // The same stream cut to a small length decodes, so the refusal is the limit's alone.
    Bytes small = bomb;
    // 0x0001000A is 65546: the eight literals plus one 65538-byte match.
    small[4] = 0, small[5] = 1, small[6] = 0, small[7] = 10; // the literals and one match
    const auto out = lzssUncompress(small, 1u << 20);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 65546u);
    // Output byte k repeats literal k % 8, so the last byte, index 65545, is 1.
    EXPECT_EQ((*out)[65545], 65545 % 8);
}

TEST(Lzss, DecoderReadsOnlyWhatTheDeclaredLengthNeeds) {
    const Bytes input = textBytes(3000, 10);
    const Bytes stream = *lzssCompress(input);

    Bytes trailing = stream; // whatever follows the last token is never looked at
    // Extra bytes after the last token.
    trailing.insert(trailing.end(), {0xFF, 0x13, 0x37});
    EXPECT_EQ(lzssUncompress(trailing), input);

    // Every prefix either fails cleanly or, once the last token is complete, decodes it all;
    // exact-size copies make any read past the given bytes visible to ASan.
    bool decoded = false;
    // n starts at 0, so the empty prefix is tried too.
    for (std::size_t n = 0; n <= stream.size(); ++n) {
        auto prefix = std::make_unique<std::uint8_t[]>(n);
        std::copy_n(stream.begin(), n, prefix.get());
        // The span covers the exact-size copy, not the original stream.
        const auto out = lzssUncompress({prefix.get(), n});
        if (out) {
            EXPECT_EQ(*out, input) << n;
            decoded = true;
        } else {
            EXPECT_FALSE(decoded) << "a longer prefix failed after a shorter one decoded: " << n;
        }
    }
    EXPECT_TRUE(decoded);
    // The last token is followed by 17 to 32 zero bits, so dropping six bytes, 48 bits, always
    // removes token bits.
    EXPECT_FALSE(lzssUncompress({stream.data(), stream.size() - 6}).has_value());
}

TEST(Lzss, DecoderCopiesOverlappingSourcesByteByByte) {
    // Our encoder never emits offset < length, but such a match repeats the bytes just written.
    const Bytes stream =
        StreamBuilder(8, 14, 4).literal('a').literal('b').literal('c').match(3, 5).finish();
    // Offset 3 with length 5 copies a b c and then the a b just written, eight bytes in all.
    EXPECT_EQ(lzssUncompress(stream), Bytes({'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'}));
}

} // namespace
} // namespace qm::core
