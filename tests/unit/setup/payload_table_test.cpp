/*
 * Tests the fixed-size table block that describes an installer's payload, the packing of files
 * into an executable image, and the unpacking of each entry. writePayloadTable and
 * readPayloadTable must round-trip, and the reader must refuse each damaged field at the byte
 * where the damage lies, without changing its input. packInstaller fills the image's one blank
 * block and appends the file data. checkPayload then checks an installer file against a table by
 * length and by a hash. unpackEntry streams one entry, plain or compressed, to a sink and reports
 * how it ended.
 */
#include "setup/core/payload.h"
#include "setup/core/payload_table.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

// Entries are name, chunk size, chunk count, flags and stored length. The first two are plain, so
// each stores exactly chunk × count bytes (128 × 3 = 384, 2 × 5 = 10). The third is compressed and
// stores 100 bytes for an installed 128 × 4 = 512.
PayloadTable sampleTable() {
    PayloadTable t;
    t.packed = true;
    t.dataOffset = 4096;
    t.sha256.fill(0xab);
    t.cLibrary = {2, 35};
    t.entries = {{"/Quorva Mail", 128, 3, kEntryExecutable, 384},
                 {"/QuorvaMail_rus.lng", 2, 5, 0, 10},
                 {"/lib/libx.so.1", 128, 4, kEntryCompressed | kEntryRuntime, 100}};
    return t;
}

// Writes v little-endian into width bytes starting at the given position, four bytes unless told
// otherwise; bits above the width are dropped.
void putLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, int width = 4) {
    for (int i = 0; i < width; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An entry's name field written anew: its length and its zero-filled bytes.
void setName(std::vector<std::uint8_t>& b, std::size_t entry, std::string_view name) {
    // The length byte comes first and the name starts two bytes in, after the flags byte. The
    // whole field is cleared first, so no byte of a longer earlier name stays.
    b[entry] = static_cast<std::uint8_t>(name.size());
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(entry + 2),
              b.begin() + static_cast<std::ptrdiff_t>(entry + 2 + kMaxNameBytes), 0);
    std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(entry + 2));
}

TEST(PayloadTable, WrittenTableReadsBackTheSame) {
    const std::vector<std::uint8_t> block = writePayloadTable(sampleTable());
    ASSERT_EQ(block.size(), kBlockSize);
    const TableReading reading = readPayloadTable(block);
    ASSERT_TRUE(reading.ok) << reading.error.what;
    EXPECT_EQ(reading.table, sampleTable());
    // Stored lengths add to 384 + 10 + 100 = 494 payload bytes, installed lengths to 384 + 10 +
    // 512 = 906, and chunk counts to 3 + 5 + 4 = 12. Entry 2's data starts after the first two
    // stored lengths, at 4096 + 384 + 10.
    EXPECT_EQ(reading.table.payloadBytes(), 384u + 10 + 100);
    EXPECT_EQ(reading.table.installedBytes(), 384u + 10 + 512);
    EXPECT_EQ(reading.table.totalChunks(), 12);
    EXPECT_EQ(reading.table.offsetOf(2), 4096u + 384 + 10);

    // The blank block reads as a valid table marked not packed, with no entries.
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
    // Entries are 128 bytes each, starting at 128. Within an entry, byte 0 is the name length and
    // byte 1 the flags. The name field runs from byte 2 to 111, the chunk size is at 112, the
    // count at 116, and the stored length takes eight bytes at 120. entry3 is the first unused
    // entry, since the sample has three.
    const std::size_t entry0 = 128;
    const std::size_t entry1 = 128 + 128;
    const std::size_t entry2 = 128 + 2 * 128;
    const std::size_t entry3 = 128 + 3 * 128;
    // The header holds the magic at 0, the version at 16, the block size at 20, the packed flag at
    // 24, the entry count at 28 and the eight-byte data offset at 32. Every byte left unused in
    // the header or the entries must be zero.
    const Row rows[] = {
        {"magic", [](auto& b) { b[3] = 'x'; }, 0},
        {"version 1, whose hash left the table out", [](auto& b) { putLe(b, 16, 1); }, 16},
        {"version 2, eight files of one folder", [](auto& b) { putLe(b, 16, 2); }, 16},
        {"a later version", [](auto& b) { putLe(b, 16, kBlockVersion + 1); }, 16},
        {"block size", [](auto& b) { putLe(b, 20, 1024); }, 20},
        {"packed flag", [](auto& b) { putLe(b, 24, 2); }, 24},
        {"entry count", [](auto& b) { putLe(b, 28, 256); }, 28},
        {"offset not aligned", [](auto& b) { putLe(b, 32, 4097); }, 32},
        {"offset huge", [](auto& b) { b[39] = 0x80; }, 32},
        {"byte after the header", [](auto& b) { b[100] = 1; }, 100},
        {"name length past field", [=](auto& b) { b[entry0] = 111; }, entry0},
        {"name without slash", [=](auto& b) { b[entry0 + 2] = 'Q'; }, entry0 + 2},
        {"name ending in a slash", [=](auto& b) { setName(b, entry0, "/Quorva/"); }, entry0 + 2},
        {"empty folder name", [=](auto& b) { setName(b, entry0, "//Quorva"); }, entry0 + 2},
        {"name dot dot", [=](auto& b) { setName(b, entry0, "/.."); }, entry0 + 2},
        {"dot dot inside", [=](auto& b) { setName(b, entry2, "/lib/../x"); }, entry2 + 2},
        {"dot as a folder", [=](auto& b) { setName(b, entry2, "/./x"); }, entry2 + 2},
        {"five levels", [=](auto& b) { setName(b, entry2, "/a/b/c/d/e"); }, entry2 + 2},
        {"name with control character", [=](auto& b) { b[entry0 + 5] = '\n'; }, entry0 + 2},
        {"name empty", [=](auto& b) { b[entry1] = 0; }, entry1 + 2},
        {"name repeated", [=](auto& b) { setName(b, entry1, "/Quorva Mail"); }, entry1 + 2},
        {"through an earlier file", [=](auto& b) { setName(b, entry1, "/Quorva Mail/x"); },
         entry1 + 2},
        {"a file where a folder was",
         [=](auto& b) {
             // Entry 1 makes lib a folder, then entry 2 names lib as a file, so the later entry is
             // the one blamed.
             setName(b, entry1, "/lib/a");
             setName(b, entry2, "/lib");
         },
         entry2 + 2},
        {"unknown flag", [=](auto& b) { b[entry0 + 1] |= 0x10; }, entry0 + 1},
        {"chunk zero", [=](auto& b) { putLe(b, entry1 + 112, 0); }, entry1 + 112},
        {"stored length of a plain entry", [=](auto& b) { putLe(b, entry0 + 120, 385, 8); },
         entry0 + 120},
        {"compressed entry stores nothing", [=](auto& b) { putLe(b, entry2 + 120, 0, 8); },
         entry2 + 120},
        {"compressed entry far larger than its file",
         [=](auto& b) { putLe(b, entry2 + 120, storedLimit(512) + 1, 8); }, entry2 + 120},
        {"byte after an entry name", [=](auto& b) { b[entry0 + 2 + 12] = 'x'; }, entry0 + 14},
        {"byte at the end of a name field", [=](auto& b) { b[entry1 + 111] = 1; }, entry1 + 111},
        {"byte in an unused entry", [=](auto& b) { b[entry3 + 60] = 1; }, entry3 + 60},
        {"last byte of the block", [](auto& b) { b[kBlockSize - 1] = 1; }, kBlockSize - 1},
        {"one file over 2^48 bytes",
         [=](auto& b) {
             // Chunk size and count, both at their 32-bit maximum, multiply to nearly 2^64, past
             // 2^48. The reader blames the count field.
             putLe(b, entry0 + 112, 0xffffffff);
             putLe(b, entry0 + 116, 0xffffffff);
         },
         entry0 + 116},
        {"chunks beyond 32 bits",
         [=](auto& b) {
             // Entry 0 becomes 0x7fffffff plain chunks of 128 bytes, about 2^38 bytes, with a
             // matching stored length, so it passes on its own. Entry 1 adds another 0x7fffffff
             // chunks, and the running chunk total is refused at entry 1's count.
             putLe(b, entry0 + 116, 0x7fffffff);
             putLe(b, entry0 + 120, 128ull * 0x7fffffff, 8);
             putLe(b, entry1 + 116, 0x7fffffff);
             putLe(b, entry1 + 120, 2ull * 0x7fffffff, 8);
         },
         entry1 + 116},
    };
    // Each row starts from a fresh copy of one good block, so only its own damage is seen.
    const std::vector<std::uint8_t> good = writePayloadTable(sampleTable());
    for (const Row& row : rows) {
        std::vector<std::uint8_t> block = good;
        row.damage(block);
        // Keeping a copy of the damaged block lets the test check that the reader left its input
        // unchanged.
        const std::vector<std::uint8_t> before = block;
        const TableReading reading = readPayloadTable(block);
        EXPECT_FALSE(reading.ok) << row.name;
        // The position is where the reader stopped. For a bad name it is the name's first byte,
        // even when the bad character lies further in, as in the newline row.
        EXPECT_EQ(reading.error.position, row.position) << row.name << ": " << reading.error.what;
        EXPECT_FALSE(reading.error.what.empty()) << row.name;
        EXPECT_EQ(block, before) << row.name;
    }
}

// A safe name begins with a slash and has one to four nonempty parts, none "." or "..", with no
// control byte such as 0x7f.
TEST(PayloadTable, EntryNamesAreFoldersOfPlainNames) {
    struct Row {
        const char* name;
        bool safe;
    } const rows[] = {
        {"/Quorva Mail", true},
        {"/lib/libQt6Core.so.6", true},
        {"/plugins/platforms/libqxcb.so", true},
        {"/a/b/c/d", true},
        {"/a/b/c/d/e", false},
        {"Quorva Mail", false},
        {"/", false},
        {"/lib/", false},
        {"/lib//x", false},
        {"/lib/./x", false},
        {"/lib/../x", false},
        {"/x\x7f", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(entryNameIsSafe(r.name), r.safe) << r.name;
    EXPECT_EQ(entryNameParts("/plugins/platforms/libqxcb.so"),
              (std::vector<std::string>{"plugins", "platforms", "libqxcb.so"}));
    // An unsafe name splits into no parts at all, not into the parts before its fault.
    EXPECT_TRUE(entryNameParts("/lib/../x").empty());
    // One slash plus kMaxNameBytes characters is one byte too long for the name field.
    EXPECT_FALSE(entryNameIsSafe("/" + std::string(kMaxNameBytes, 'x')));
}

TEST(PayloadTable, ShortInputIsRefusedWithoutReadingPastIt) {
    const std::vector<std::uint8_t> good = writePayloadTable(sampleTable());
    // Each length ends before the block does. The reported position equals that length, so reading
    // stopped exactly at the end of the input.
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
    // Each change gives a table the reader would refuse: a ".." part, one entry more than
    // kMaxEntries, and a repeated name. The writer throws instead of producing a block.
    t.entries[0].name = "/../Quorva Mail";
    EXPECT_THROW(writePayloadTable(t), std::invalid_argument);
    t = sampleTable();
    t.entries.resize(kMaxEntries + 1, t.entries[0]);
    EXPECT_THROW(writePayloadTable(t), std::invalid_argument);
    t = sampleTable();
    t.entries[1].name = t.entries[0].name;
    EXPECT_THROW(writePayloadTable(t), std::invalid_argument);
}

TEST(ChunkFor, LargestPowerOfTwoUpToThePreferredThatDividesTheLength) {
    // For 1000 with preference 128: 1000 = 8 × 125, so 8. 1001 is odd, so 1 whatever the
    // preference. 0 is divided by every power of two, so the preference itself, 128.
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

// Builds before filler bytes, then blanks copies of the blank block each followed by seven 0xcc
// bytes, then after filler bytes. With blanks = 1 the block lies at offset before.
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

// A 1000-byte executable with preferred chunk 128 and a 5-byte sound file with preferred chunk 2;
// the packer records them as 8 × 125 and 1 × 5.
std::vector<PackFile> sampleFiles() {
    return {{"/Quorva Mail", std::vector<std::uint8_t>(1000, 1), 128, kEntryExecutable},
            {"/budilnik.wav", {'R', 'I', 'F', 'F', 0x11}, 2, 0}};
}

TEST(PackInstaller, PadsToTheOffsetAppendsTheFilesAndFillsTheBlockInPlace) {
    const std::vector<std::uint8_t> image = fakeImage(300, 1, 333);
    const std::vector<std::uint8_t> packed = packInstaller(image, sampleFiles());
    // The payload starts at the image's length rounded up to a multiple of 512, and the file ends
    // after 1000 + 5 payload bytes.
    const std::size_t offset = (image.size() + 511) / 512 * 512;
    ASSERT_EQ(packed.size(), offset + 1005);
    // The image keeps its length and every byte outside the block.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 300, packed.begin()));
    // Bytes after the block compare equal at the same positions, so packing only fills the block
    // and appends.
    EXPECT_TRUE(std::equal(image.begin() + 300 + kBlockSize, image.end(),
                           packed.begin() + 300 + kBlockSize));
    // The gap between the image's end and the data offset is zero-filled.
    EXPECT_TRUE(std::all_of(packed.begin() + static_cast<std::ptrdiff_t>(image.size()),
                            packed.begin() + static_cast<std::ptrdiff_t>(offset),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(packed.back(), 0x11); // the last entry ends the file

    const TableReading reading = readPayloadTable(std::span(packed).subspan(300));
    ASSERT_TRUE(reading.ok);
    EXPECT_TRUE(reading.table.packed);
    EXPECT_EQ(reading.table.dataOffset, offset);
    ASSERT_EQ(reading.table.entries.size(), 2u);
    EXPECT_EQ(reading.table.entries[0],
              (PayloadEntry{"/Quorva Mail", 8, 125, kEntryExecutable, 1000}));
    EXPECT_EQ(reading.table.entries[1], (PayloadEntry{"/budilnik.wav", 1, 5, 0, 5}));
    // One hash over the block as it lies in the file, its hash field zeroed, and the payload.
    std::vector<std::uint8_t> hashed(packed.begin() + 300, packed.begin() + 300 + kBlockSize);
    std::fill(hashed.begin() + 40, hashed.begin() + 72, 0);
    hashed.insert(hashed.end(), packed.begin() + static_cast<std::ptrdiff_t>(offset), packed.end());
    EXPECT_EQ(reading.table.sha256, sha256(hashed));
}

TEST(PackInstaller, RefusesAnImageWithoutExactlyOneBlankBlock) {
    // Both an image with no blank block and one with two are refused.
    EXPECT_THROW(packInstaller(fakeImage(100, 0, 100), sampleFiles()), std::runtime_error);
    EXPECT_THROW(packInstaller(fakeImage(100, 2, 100), sampleFiles()), std::runtime_error);
    // A packed image is not packed again.
    const auto once = packInstaller(fakeImage(100, 1, 100), sampleFiles());
    // After one packing the block is filled, so no blank block is left and packing the result
    // again throws.
    EXPECT_THROW(packInstaller(once, sampleFiles()), std::runtime_error);
}

class CheckPayloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank block sits at offset 700, so the table is read from there. mkstemp creates the
        // temporary file, and only its name is kept.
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
    // The file exactly as packed passes; checkPayload returns nullopt when it has nothing to
    // report.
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
    // Cutting a byte, cutting the payload, appending a byte or flipping a single bit must each
    // give a problem.
    for (const Row& row : rows) {
        std::vector<std::uint8_t> bytes = packed_;
        row.change(bytes);
        writeFile(bytes);
        EXPECT_NE(checkPayload(file_, table_), std::nullopt) << row.name;
    }
    // A missing file and the table of an unpacked block are refused too.
    EXPECT_NE(checkPayload(file_.string() + ".missing", table_), std::nullopt);
    EXPECT_NE(checkPayload(file_, readPayloadTable(blankBlock()).table), std::nullopt);
}

// Each row changes the table of a packed file that itself stays as packed. The lengths still agree,
// so only a hash that covers the table can tell.
TEST_F(CheckPayloadTest, RefusesATableChangedAfterPacking) {
    // Each 64-byte file with chunk 2 becomes 32 chunks of 2 bytes. Moving counts, trading chunk
    // size for count or renaming keeps every total the same.
    const std::vector<PackFile> files = {
        {"/Quorva Mail", std::vector<std::uint8_t>(64, 1), 2, kEntryExecutable},
        {"/QuorvaMail_rus.lng", std::vector<std::uint8_t>(64, 2), 2, 0}};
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
        {"runtime flag added", [](PayloadTable& t) { t.entries[0].flags |= kEntryRuntime; }},
        {"C library version lowered",
         [](PayloadTable& t) {
             t.cLibrary = {2, 1};
         }},
    };
    for (const Row& row : rows) {
        PayloadTable table = reading.table;
        row.change(table);
        // The asserted equality shows each change keeps the payload's length, so only the hash,
        // which also covers the table, can catch it.
        ASSERT_EQ(table.payloadBytes(), reading.table.payloadBytes()) << row.name;
        EXPECT_NE(checkPayload(file_, table), std::nullopt) << row.name;
    }
}

// What unpacking gives back for an entry, and how it ended.
std::pair<Unpacked, std::vector<std::uint8_t>>
unpackAll(const fs::path& file, const PayloadTable& table, std::size_t index) {
    // Each piece the sink gets is appended and accepted by returning true. The result and
    // everything gathered are returned together, even when unpacking fails partway.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> out;
    const Unpacked result = unpackEntry(fd, table, index, [&](auto piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
    ::close(fd);
    return {result, out};
}

TEST_F(CheckPayloadTest, CompressedAndPlainEntriesUnpackToTheirFiles) {
    std::vector<std::uint8_t> text;
    // 200000 bytes repeating a 12-byte phrase compress well; the 70000 bytes of linear
    // congruential noise do not.
    for (int i = 0; i < 200000; ++i)
        text.push_back(static_cast<std::uint8_t>("Quorva Mail "[i % 12]));
    std::vector<std::uint8_t> noise(70000);
    std::uint32_t x = 1;
    for (auto& b : noise)
        b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    const std::vector<PackFile> files = {
        {"/Quorva Mail", text, 128, kEntryExecutable, true},
        {"/lib/noise.so", noise, 128, 0, true}, // does not compress: stored as it is
        {"/plugins/platforms/x.so", text, 128, kEntryRuntime, false},
        {"/Setup.wizard", {}, 128, kEntryInstallerOnly, true}};
    // The first value of the options is the C library version recorded in the table, here 2.36.
    packed_ = packInstaller(fakeImage(700, 1, 10), files, {{2, 36}, 3});
    writeFile(packed_);
    const TableReading reading = readPayloadTable(std::span(packed_).subspan(700));
    ASSERT_TRUE(reading.ok) << reading.error.what;
    ASSERT_EQ(checkPayload(file_, reading.table), std::nullopt);
    EXPECT_EQ(reading.table.cLibrary, (LibraryVersion{2, 36}));
    const auto& e = reading.table.entries;
    // In these four cases the compressed flag appears only on the first entry. The text shrinks
    // below a tenth, the noise is kept at its 70000 bytes with flags 0, the third entry did not
    // ask, and the empty wizard is stored as it is.
    EXPECT_EQ(e[0].flags, kEntryExecutable | kEntryCompressed);
    EXPECT_LT(e[0].stored, text.size() / 10);
    EXPECT_EQ(e[1].flags, 0);
    EXPECT_EQ(e[1].stored, noise.size());
    EXPECT_EQ(e[2].flags, kEntryRuntime);
    EXPECT_EQ(e[3].flags, kEntryInstallerOnly);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each entry, compressed or not, must unpack to exactly its original bytes and end Done.
        const auto [result, bytes] = unpackAll(file_, reading.table, i);
        EXPECT_EQ(result, Unpacked::Done) << files[i].name;
        EXPECT_EQ(bytes, files[i].bytes) << files[i].name;
    }
}

// A compressed entry must come to exactly its installed length, however its frame is made: a
// frame that would give more (a bomb) stops at the length, and each row is Damaged.
TEST_F(CheckPayloadTest, ACompressedEntryGivesExactlyItsLengthOrIsDamaged) {
    const std::vector<std::uint8_t> zeros(1 << 20, 0);
    // One mebibyte of zeros with preferred chunk 1 gives 1048576 one-byte chunks, which compress
    // to a short frame.
    packed_ = packInstaller(fakeImage(700, 1, 10), {{"/a", zeros, 1, 0, true}}, {{}, 3});
    const TableReading reading = readPayloadTable(std::span(packed_).subspan(700));
    ASSERT_TRUE(reading.ok);
    writeFile(packed_);
    struct Row {
        const char* name;
        std::function<void(PayloadTable&, std::vector<std::uint8_t>&)> change;
    } const rows[] = {
        {"the table claims less than the frame holds",
         [](PayloadTable& t, auto&) { t.entries[0].count = 4096; }},
        {"the table claims more than the frame holds",
         [](PayloadTable& t, auto&) { t.entries[0].count += 1; }},
        {"a byte of the frame altered",
         [](PayloadTable& t, auto& b) { b[t.dataOffset + t.entries[0].stored / 2] ^= 0x55; }},
        {"the frame cut short",
         [](PayloadTable& t, auto& b) {
             // The table's stored length and the file both lose the frame's last three bytes, so
             // the lengths agree but the frame is incomplete.
             t.entries[0].stored -= 3;
             b.resize(b.size() - 3);
         }},
        {"not a frame at all",
         [](PayloadTable& t, auto& b) {
             // Every payload byte becomes 0x41, so no frame is there at all.
             std::fill(b.begin() + static_cast<std::ptrdiff_t>(t.dataOffset), b.end(), 0x41);
         }},
    };
    for (const Row& row : rows) {
        PayloadTable table = reading.table;
        std::vector<std::uint8_t> bytes = packed_;
        row.change(table, bytes);
        writeFile(bytes);
        const auto [result, out] = unpackAll(file_, table, 0);
        EXPECT_EQ(result, Unpacked::Damaged) << row.name;
        // However the frame is broken, no more than the table's installed length reaches the sink.
        // With count 4096, the first row gives at most 4096 of the 1048576 bytes the frame holds.
        EXPECT_LE(out.size(), table.entries[0].byteCount()) << row.name;
    }
}

TEST_F(CheckPayloadTest, UnpackingStopsWhenTheSinkSaysSoOrTheFileIsShort) {
    const std::vector<std::uint8_t> bytes(300000, 7);
    // Each pass packs 300000 identical bytes, first plain and then compressed.
    for (const bool compress : {false, true}) {
        packed_ = packInstaller(fakeImage(700, 1, 10), {{"/a", bytes, 128, 0, compress}}, {{}, 3});
        const PayloadTable table = readPayloadTable(std::span(packed_).subspan(700)).table;
        writeFile(packed_);
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        int pieces = 0;
        // The sink accepts the first piece and refuses the second, so unpacking ends with
        // SinkFailed after exactly two calls. This also shows the entry arrives in more than one
        // piece in both modes.
        EXPECT_EQ(unpackEntry(fd, table, 0, [&](auto) { return ++pieces < 2; }),
                  Unpacked::SinkFailed);
        ::close(fd);
        EXPECT_EQ(pieces, 2);
        std::vector<std::uint8_t> cut = packed_;
        // The file now ends halfway through the entry's stored bytes. Running out of file is
        // ReadFailed, not Damaged, even for a compressed entry.
        cut.resize(table.dataOffset + table.entries[0].stored / 2);
        writeFile(cut);
        EXPECT_EQ(unpackAll(file_, table, 0).first, Unpacked::ReadFailed) << compress;
    }
}

} // namespace
} // namespace qm::setup
