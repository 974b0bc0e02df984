#include "setup/core/payload.h"
#include "setup/core/payload_table.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

PayloadTable sampleTable() {
    PayloadTable t;
    t.packed = true;
    t.dataOffset = 4096;
    t.sha256.fill(0xab);
    t.entries = {{"/Quorva Mail", 128, 3, kEntryExecutable}, {"/QuorvaMail_rus.lng", 2, 5, 0}};
    return t;
}

void putLe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

TEST(PayloadTable, WrittenTableReadsBackTheSame) {
    const std::vector<std::uint8_t> block = writePayloadTable(sampleTable());
    ASSERT_EQ(block.size(), kBlockSize);
    const TableReading reading = readPayloadTable(block);
    ASSERT_TRUE(reading.ok) << reading.error.what;
    EXPECT_EQ(reading.table, sampleTable());
    EXPECT_EQ(reading.table.payloadBytes(), 128u * 3 + 2 * 5);
    EXPECT_EQ(reading.table.totalChunks(), 8);

    const TableReading blank = readPayloadTable(blankBlock());
    ASSERT_TRUE(blank.ok);
    EXPECT_FALSE(blank.table.packed);
    EXPECT_TRUE(blank.table.entries.empty());
}

// Each row damages a good block; the reader refuses it at the named position.
TEST(PayloadTable, DamagedBlocksAreRefusedWhereTheyFail) {
    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::size_t position;
    };
    const std::size_t entry0 = 72;
    const std::size_t entry1 = 72 + 64;
    const Row rows[] = {
        {"magic", [](auto& b) { b[3] = 'x'; }, 0},
        {"version 1, whose hash left the table out", [](auto& b) { putLe32(b, 16, 1); }, 16},
        {"a later version", [](auto& b) { putLe32(b, 16, kBlockVersion + 1); }, 16},
        {"block size", [](auto& b) { putLe32(b, 20, 512); }, 20},
        {"packed flag", [](auto& b) { putLe32(b, 24, 2); }, 24},
        {"entry count", [](auto& b) { putLe32(b, 28, 9); }, 28},
        {"offset not aligned", [](auto& b) { putLe32(b, 32, 4097); }, 32},
        {"offset huge", [](auto& b) { b[39] = 0x80; }, 32},
        {"name length past field", [=](auto& b) { b[entry0] = 55; }, entry0},
        {"name without slash", [=](auto& b) { b[entry0 + 2] = 'Q'; }, entry0 + 2},
        {"name with a second slash", [=](auto& b) { b[entry0 + 4] = '/'; }, entry0 + 2},
        {"name dot dot",
         [=](auto& b) {
             b[entry0] = 3;
             b[entry0 + 3] = '.';
             b[entry0 + 4] = '.';
         },
         entry0 + 2},
        {"name with control character", [=](auto& b) { b[entry0 + 5] = '\n'; }, entry0 + 2},
        {"name empty", [=](auto& b) { b[entry1] = 0; }, entry1 + 2},
        {"chunk zero", [=](auto& b) { putLe32(b, entry1 + 56, 0); }, entry1 + 56},
        {"byte after an entry name", [=](auto& b) { b[entry0 + 2 + 12] = 'x'; }, entry0 + 14},
        {"byte at the end of a name field", [=](auto& b) { b[entry1 + 55] = 1; }, entry1 + 55},
        {"byte in an unused entry", [=](auto& b) { b[entry1 + 64 + 60] = 1; }, entry1 + 124},
        {"last byte of the block", [](auto& b) { b[kBlockSize - 1] = 1; }, kBlockSize - 1},
        {"chunks beyond 32 bits",
         [=](auto& b) {
             putLe32(b, entry0 + 60, 0x7fffffff);
             putLe32(b, entry1 + 60, 0x7fffffff);
         },
         entry1 + 60},
    };
    const std::vector<std::uint8_t> good = writePayloadTable(sampleTable());
    for (const Row& row : rows) {
        std::vector<std::uint8_t> block = good;
        row.damage(block);
        const std::vector<std::uint8_t> before = block;
        const TableReading reading = readPayloadTable(block);
        EXPECT_FALSE(reading.ok) << row.name;
        EXPECT_EQ(reading.error.position, row.position) << row.name << ": " << reading.error.what;
        EXPECT_FALSE(reading.error.what.empty()) << row.name;
        EXPECT_EQ(block, before) << row.name;
    }
}

TEST(PayloadTable, ShortInputIsRefusedWithoutReadingPastIt) {
    const std::vector<std::uint8_t> good = writePayloadTable(sampleTable());
    for (const std::size_t length : {std::size_t{0}, std::size_t{16}, kBlockSize - 1}) {
        // A copy of exactly that length, so that a read past it is a sanitizer error.
        const std::vector<std::uint8_t> part(good.begin(),
                                             good.begin() + static_cast<std::ptrdiff_t>(length));
        const TableReading reading = readPayloadTable(part);
        EXPECT_FALSE(reading.ok);
        EXPECT_EQ(reading.error.position, length);
    }
}

TEST(PayloadTable, WriterRefusesWhatTheReaderWould) {
    PayloadTable t = sampleTable();
    t.entries[0].name = "/../Quorva Mail";
    EXPECT_THROW(writePayloadTable(t), std::invalid_argument);
    t = sampleTable();
    t.entries.resize(kMaxEntries + 1, t.entries[0]);
    EXPECT_THROW(writePayloadTable(t), std::invalid_argument);
}

TEST(ChunkFor, LargestPowerOfTwoUpToThePreferredThatDividesTheLength) {
    struct Row {
        std::uint64_t length;
        std::uint32_t preferred;
        std::uint32_t chunk;
    } const rows[] = {
        {6309376, 128, 128}, {5296, 2, 2}, {13250, 2, 2}, {1000, 128, 8},
        {1001, 128, 1},      {1001, 2, 1}, {0, 128, 128}, {256, 2, 2},
    };
    for (const Row& r : rows)
        EXPECT_EQ(chunkFor(r.length, r.preferred), r.chunk) << r.length << " " << r.preferred;
}

std::vector<std::uint8_t> fakeImage(std::size_t before, int blanks, std::size_t after) {
    std::vector<std::uint8_t> image(before, 0x90);
    for (int i = 0; i < blanks; ++i) {
        const auto blank = blankBlock();
        image.insert(image.end(), blank.begin(), blank.end());
        image.insert(image.end(), 7, 0xcc);
    }
    image.insert(image.end(), after, 0x90);
    return image;
}

std::vector<PackFile> sampleFiles() {
    return {{"/Quorva Mail", std::vector<std::uint8_t>(1000, 1), 128, true},
            {"/budilnik.wav", {'R', 'I', 'F', 'F', 0x11}, 2, false}};
}

TEST(PackInstaller, PadsToTheOffsetAppendsTheFilesAndFillsTheBlockInPlace) {
    const std::vector<std::uint8_t> image = fakeImage(300, 1, 333);
    const std::vector<std::uint8_t> packed = packInstaller(image, sampleFiles());
    const std::size_t offset = (image.size() + 511) / 512 * 512;
    ASSERT_EQ(packed.size(), offset + 1005);
    // The image keeps its length and every byte outside the block.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 300, packed.begin()));
    EXPECT_TRUE(std::equal(image.begin() + 300 + kBlockSize, image.end(),
                           packed.begin() + 300 + kBlockSize));
    EXPECT_TRUE(std::all_of(packed.begin() + static_cast<std::ptrdiff_t>(image.size()),
                            packed.begin() + static_cast<std::ptrdiff_t>(offset),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(packed.back(), 0x11); // the last entry ends the file

    const TableReading reading = readPayloadTable(std::span(packed).subspan(300));
    ASSERT_TRUE(reading.ok);
    EXPECT_TRUE(reading.table.packed);
    EXPECT_EQ(reading.table.dataOffset, offset);
    ASSERT_EQ(reading.table.entries.size(), 2u);
    EXPECT_EQ(reading.table.entries[0], (PayloadEntry{"/Quorva Mail", 8, 125, kEntryExecutable}));
    EXPECT_EQ(reading.table.entries[1], (PayloadEntry{"/budilnik.wav", 1, 5, 0}));
    // One hash over the block as it lies in the file, its hash field zeroed, and the payload.
    std::vector<std::uint8_t> hashed(packed.begin() + 300, packed.begin() + 300 + kBlockSize);
    std::fill(hashed.begin() + 40, hashed.begin() + 72, 0);
    hashed.insert(hashed.end(), packed.begin() + static_cast<std::ptrdiff_t>(offset), packed.end());
    EXPECT_EQ(reading.table.sha256, sha256(hashed));
}

TEST(PackInstaller, RefusesAnImageWithoutExactlyOneBlankBlock) {
    EXPECT_THROW(packInstaller(fakeImage(100, 0, 100), sampleFiles()), std::runtime_error);
    EXPECT_THROW(packInstaller(fakeImage(100, 2, 100), sampleFiles()), std::runtime_error);
    // A packed image is not packed again.
    const auto once = packInstaller(fakeImage(100, 1, 100), sampleFiles());
    EXPECT_THROW(packInstaller(once, sampleFiles()), std::runtime_error);
}

class CheckPayloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        packed_ = packInstaller(fakeImage(700, 1, 10), sampleFiles());
        table_ = readPayloadTable(std::span(packed_).subspan(700)).table;
        char name[] = "/tmp/qm-payload-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ::close(fd);
        file_ = name;
    }
    void TearDown() override { fs::remove(file_); }
    void writeFile(const std::vector<std::uint8_t>& bytes) {
        std::ofstream(file_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }

    std::vector<std::uint8_t> packed_;
    PayloadTable table_;
    fs::path file_;
};

TEST_F(CheckPayloadTest, AcceptsOnlyTheWholeUnalteredPayload) {
    writeFile(packed_);
    EXPECT_EQ(checkPayload(file_, table_), std::nullopt);

    struct Row {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
    } const rows[] = {
        {"last byte cut", [](auto& b) { b.pop_back(); }},
        {"payload cut away", [&](auto& b) { b.resize(table_.dataOffset); }},
        {"byte appended", [](auto& b) { b.push_back(0); }},
        {"payload byte altered", [&](auto& b) { b[table_.dataOffset + 500] ^= 1; }},
        {"last byte altered", [](auto& b) { b.back() ^= 0x80; }},
    };
    for (const Row& row : rows) {
        std::vector<std::uint8_t> bytes = packed_;
        row.change(bytes);
        writeFile(bytes);
        EXPECT_NE(checkPayload(file_, table_), std::nullopt) << row.name;
    }
    EXPECT_NE(checkPayload(file_.string() + ".missing", table_), std::nullopt);
    EXPECT_NE(checkPayload(file_, readPayloadTable(blankBlock()).table), std::nullopt);
}

// Each row changes the table of a packed file that itself stays as packed. The lengths still agree,
// so only a hash that covers the table can tell.
TEST_F(CheckPayloadTest, RefusesATableChangedAfterPacking) {
    const std::vector<PackFile> files = {
        {"/Quorva Mail", std::vector<std::uint8_t>(64, 1), 2, true},
        {"/QuorvaMail_rus.lng", std::vector<std::uint8_t>(64, 2), 2, false}};
    packed_ = packInstaller(fakeImage(700, 1, 10), files);
    writeFile(packed_);
    const TableReading reading = readPayloadTable(std::span(packed_).subspan(700));
    ASSERT_TRUE(reading.ok);
    ASSERT_EQ(checkPayload(file_, reading.table), std::nullopt);

    struct Row {
        const char* name;
        std::function<void(PayloadTable&)> change;
    } const rows[] = {
        {"a count moved to the next entry",
         [](PayloadTable& t) {
             t.entries[0].count -= 1;
             t.entries[1].count += 1;
         }},
        {"chunk size doubled, count halved",
         [](PayloadTable& t) {
             t.entries[1].chunk *= 2;
             t.entries[1].count /= 2;
         }},
        {"executable flag moved",
         [](PayloadTable& t) {
             t.entries[0].flags = 0;
             t.entries[1].flags = kEntryExecutable;
         }},
        {"name changed", [](PayloadTable& t) { t.entries[1].name = "/QuorvaMail_ukr.lng"; }},
        {"entries swapped", [](PayloadTable& t) { std::swap(t.entries[0], t.entries[1]); }},
    };
    for (const Row& row : rows) {
        PayloadTable table = reading.table;
        row.change(table);
        ASSERT_EQ(table.payloadBytes(), reading.table.payloadBytes()) << row.name;
        EXPECT_NE(checkPayload(file_, table), std::nullopt) << row.name;
    }
}

} // namespace
} // namespace qm::setup
