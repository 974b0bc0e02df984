/*
 * Table-driven tests of the setup wizard's rule functions: the folder proposal, the text and
 * address helpers, the progress arithmetic and the startup language file. The pure functions are
 * checked by looping over rows of inputs and expected results, and each failure carries its row's
 * inputs or name. The language-file and programs-folder tests instead create real files and links
 * under a TempHome folder and read them back, so they also pin down how the functions treat
 * existing files, links and missing folders.
 */
#include "setup/core/install.h"
#include "setup/core/wizard_rules.h"
#include "tests/support/temp_home.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

// Positions are 1-based and 0 means no match: the last "a" in "abcabc" starts at index 3, so 4 is
// expected. "aa" in "aaa" gives 2, so an overlapping match counts. An empty needle, or a needle
// longer than the text, gives 0.
TEST(LastPosition, PositionOfTheLastOccurrence) {
    struct Row {
        const char* sub;
        const char* s;
        std::size_t position;
    } const rows[] = {
        {"a", "abcabc", 4},
        {"abc", "abcabc", 4},
        {"abcabc", "abcabc", 1},
        {"Quorva Mail", "/opt/Quorva Mail", 6},
        {"Quorva Mail", "/Quorva Mail/x/Quorva Mail", 16},
        {"aa", "aaa", 2},
        {"x", "abc", 0},
        {"", "abc", 0},
        {"abcd", "abc", 0},
        {"a", "", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(lastPosition(r.sub, r.s), r.position) << r.sub << " in " << r.s;
}

// Each row pins one step of the preference order: an earlier install's folder wins over a data
// disk with room, the data disk wins over the shared programs folder, and the home folder is the
// last resort.
TEST(ProposeParentFolder, EarlierFolderThenDataDiskThenSharedProgramsThenHome) {
    struct Row {
        const char* name;
        FolderFacts facts;
        const char* proposal;
    };
    // Fills the facts in positional order: the recorded uninstall command, the shared programs
    // folder, a data-disk folder that is set only when its free megabytes are positive, those
    // megabytes, the home folder and the product name.
    const auto facts = [](std::string uninstall, std::string sharedPrograms,
                          std::int64_t dataDiskFreeMb = 0) {
        return FolderFacts{std::move(uninstall),
                           std::move(sharedPrograms),
                           dataDiskFreeMb > 0 ? "/mnt/data/" : "",
                           dataDiskFreeMb,
                           "/home/u/",
                           "Quorva Mail"};
    };
    // The recorded folder is cut just before the last occurrence of the product name, so
    // "/srv/apps/Quorva Mail/Uninstall_..." proposes "/srv/apps/". When that folder is not named
    // after the product, the folder itself is kept without a slash. A record at the root falls
    // through to home. With 11 free megabytes the data disk is chosen and with 10 it is not, so
    // the cut-off lies between them.
    const Row rows[] = {
        {"earlier install, quoted",
         facts("\"/srv/apps/Quorva Mail/Uninstall_Quorva Mail\"", "/opt"), "/srv/apps/"},
        {"earlier install, unquoted", facts("/srv/apps/Quorva Mail/Uninstall_Quorva Mail", ""),
         "/srv/apps/"},
        {"earlier folder not named after the product",
         facts("\"/srv/Quorva Mail/x/Uninstall_Quorva Mail\"", ""), "/srv/Quorva Mail/x"},
        {"nothing recorded, administrator", facts("", "/opt"), "/opt"},
        {"nothing recorded, plain user", facts("", ""), "/home/u/"},
        {"a data disk with room, administrator", facts("", "/opt", 11), "/mnt/data/"},
        {"a data disk with room, plain user", facts("", "", 11), "/mnt/data/"},
        {"a data disk too small", facts("", "", 10), "/home/u/"},
        {"a data disk with room, earlier install elsewhere",
         facts("\"/srv/apps/Quorva Mail/Uninstall_Quorva Mail\"", "", 11), "/srv/apps/"},
        {"a recorded folder at the root", facts("\"/Quorva Mail/Uninstall_Quorva Mail\"", ""),
         "/home/u/"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(proposeParentFolder(row.facts), row.proposal) << row.name;
}

// Zero formats as an empty string, not "0". The separator is a whole string, so the two-byte UTF-8
// no-break space is inserted intact between the groups.
TEST(FormatThousands, GroupsOfThreeAndNothingForZero) {
    struct Row {
        std::uint64_t value;
        const char* separator;
        const char* text;
    } const rows[] = {
        {0, " ", ""},
        {7, " ", "7"},
        {999, ",", "999"},
        {1000, ",", "1,000"},
        {123456, " ", "123 456"},
        {1234567, "\u00a0", "1\u00a0234\u00a0567"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(formatThousands(r.value, r.separator), r.text) << r.value;
}

// The language index is written as four little-endian bytes, so index 1 becomes 01 00 00 00.
TEST(StartupLanguageFile, FourBytesLittleEndianReplacingAnEarlierFile) {
    EXPECT_EQ(startupLanguageFileBytes(0), std::string("\0\0\0\0", 4));
    EXPECT_EQ(startupLanguageFileBytes(1), std::string("\1\0\0\0", 4));
    EXPECT_EQ(startupLanguageFileBytes(2), std::string("\2\0\0\0", 4));
    qm::test::TempHome home;
    // A longer file already there must be truncated; the read-back below expects exactly four
    // bytes.
    std::ofstream(home.path() / "yazik.txt") << "a much longer earlier file";
    ASSERT_TRUE(writeStartupLanguageFile(home.path(), 1));
    std::ifstream in(home.path() / "yazik.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\1\0\0\0", 4));
    // A folder that does not exist is reported as a failure rather than created.
    EXPECT_FALSE(writeStartupLanguageFile(home.path() / "missing", 0));

    // A link of that name is replaced, not written through; a folder that is a link is refused.
    const fs::path folder = home.path() / "folder";
    fs::create_directories(folder);
    std::ofstream(home.path() / "outside.txt") << "the user's own";
    // The link points outside the folder, so writing through it would overwrite a file the test
    // owns elsewhere.
    fs::create_symlink(home.path() / "outside.txt", folder / "yazik.txt");
    ASSERT_TRUE(writeStartupLanguageFile(folder, 2));
    // The link itself is gone and a regular file stands in its place, while outside.txt keeps its
    // text, checked at the next lines.
    EXPECT_FALSE(fs::is_symlink(folder / "yazik.txt"));
    std::ifstream replaced(folder / "yazik.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}),
              std::string("\2\0\0\0", 4));
    std::ifstream outside(home.path() / "outside.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "the user's own");
    // A link to a valid folder is refused even though writing through it would succeed.
    fs::create_directory_symlink(folder, home.path() / "linked");
    EXPECT_FALSE(writeStartupLanguageFile(home.path() / "linked", 0));
}

// Names that start with a dot are dropped, both folders and files. The sort is by byte value, so
// the upper-case "Zeta" comes before "alpha.desktop".
TEST(ProgramsFolderEntries, FoldersAndFilesButNotHiddenOnesSorted) {
    qm::test::TempHome home;
    const fs::path programs = home.programs();
    fs::create_directories(programs / "Zeta");
    fs::create_directories(programs / ".hidden");
    std::ofstream(programs / "alpha.desktop") << "x";
    std::ofstream(programs / ".secret") << "x";
    const auto entries = programsFolderEntries(programs);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<std::string>{"Zeta", "alpha.desktop"}));
    // A missing folder yields an empty result, which is different from an empty list.
    EXPECT_FALSE(programsFolderEntries(programs / "missing"));
}

TEST(FinishPageAddress, HostFromTheSettings) {
    EXPECT_EQ(finishPageAddress("maker.example"), "https://maker.example/index.php?id=14&spm=10");
    EXPECT_EQ(finishPageAddress(" http://127.0.0.1:8080/ "),
              "http://127.0.0.1:8080/index.php?id=14&spm=10");
    EXPECT_EQ(finishPageAddress("  "), "");
}

// The step is the total divided by 100, rounded half to even: 191218 gives 1912.18, which becomes
// 1912.
TEST(Progress, StepAndGaugeRoundHalfToEven) {
    EXPECT_EQ(progressStep(191218), 1912);
    EXPECT_EQ(progressStep(250), 2); // 2.5 rounds to 2
    EXPECT_EQ(progressStep(350), 4); // 3.5 rounds to 4
    EXPECT_EQ(progressStep(10), 1);  // below 50 chunks: never 0
    // The gauge is done divided by step, rounded half to even and capped at 100. For example
    // 956/1912 is exactly 0.5 and gives 0, while 957 gives 1. Also 250/1 is capped at 100, and a
    // step of 0 gives 0 instead of dividing.
    struct Row {
        std::int64_t done;
        std::int32_t step;
        int gauge;
    } const rows[] = {
        {0, 1912, 0},        {956, 1912, 0}, {957, 1912, 1}, {2868, 1912, 2}, // 1.5 → 2
        {191218, 1912, 100}, {5, 2, 2},      {7, 2, 4},      {10, 1, 10},
        {250, 1, 100},       {3, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(gaugeValue(r.done, r.step), r.gauge) << r.done << "/" << r.step;
}

} // namespace
} // namespace qm::setup
