#include "platform/install_record.h"
#include "tests/support/temp_home.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::size_t filesBelow(const fs::path& root) {
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        files += entry.is_regular_file();
    return files;
}

// An installation made by an earlier version left its record as files of a folder tree; it is
// read, rewritten and removed where it lies.
TEST(InstallRecords, ARecordAsAnEarlierVersionLaidItOutIsReadUpdatedAndRemoved) {
    qm::test::TempHome home;
    const fs::path earlier = home.uninstallKey();
    writeFile(earlier / "UninstallString", "\"/srv/Quorva Mail/Uninstall_Quorva Mail\"");
    writeFile(earlier / "DisplayName", "Quorva Mail");
    writeFile(earlier / "Nazva_Papki", "Почта");
    writeFile(earlier / "Older\\Sub/v", "left by an older version"); // a subkey of its own
    writeFile(earlier.parent_path() / "Another Product/DisplayName", "another");

    InstallRecords records;
    const auto record = records.read("Quorva Mail");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->uninstallCommand, "\"/srv/Quorva Mail/Uninstall_Quorva Mail\"");
    EXPECT_EQ(record->displayName, "Quorva Mail");
    EXPECT_EQ(record->menuFolder, "Почта");
    EXPECT_EQ(records.read("Missing Product"), std::nullopt);

    InstallRecord update;
    update.menuFolder = "Mail";
    ASSERT_TRUE(records.save("Quorva Mail", update));
    EXPECT_EQ(readFile(earlier / "Nazva_Papki"), "Mail");
    EXPECT_EQ(readFile(earlier / "DisplayName"), "Quorva Mail"); // not in the update: kept

    EXPECT_TRUE(records.remove("Quorva Mail"));
    EXPECT_FALSE(records.remove("Quorva Mail")); // already gone
    EXPECT_FALSE(fs::exists(earlier));
    EXPECT_EQ(readFile(earlier.parent_path() / "Another Product/DisplayName"), "another");

    // A record saved now lies where an earlier version looks for it.
    ASSERT_TRUE(records.save("Quorva Mail", {"\"/opt/q/u\"", "Quorva Mail", "Q"}));
    EXPECT_EQ(readFile(earlier / "UninstallString"), "\"/opt/q/u\"");
    EXPECT_EQ(readFile(earlier / "DisplayName"), "Quorva Mail");
    EXPECT_EQ(readFile(earlier / "Nazva_Papki"), "Q");
}

TEST(InstallRecords, NamesThatWouldLeaveTheStoreAreRefusedAndReadingNeverCreates) {
    qm::test::TempHome home;
    InstallRecords records;
    for (const char* product : {"", ".", "..", "../../escape", "a/b"}) {
        EXPECT_FALSE(records.save(product, {"x", "x", "x"})) << product;
        EXPECT_FALSE(records.remove(product)) << product;
        EXPECT_EQ(records.read(product), std::nullopt) << product;
    }
    EXPECT_EQ(records.read("Quorva Mail"), std::nullopt);
    EXPECT_EQ(filesBelow(home.path()), 0u);
    EXPECT_FALSE(fs::exists(home.uninstallKey()));
}

// Links in the store are never followed: not to save, not to read, not to remove.
TEST(InstallRecords, LinksInTheStoreAreNotFollowed) {
    qm::test::TempHome home;
    const fs::path outside = home.path() / "outside";
    writeFile(outside / "UninstallString", "the user's own file");
    writeFile(outside / "keep", "kept");
    InstallRecords records;

    // The record's folder is a link: nothing is read, written or removed through it.
    fs::create_directories(home.uninstallKey().parent_path());
    fs::create_directory_symlink(outside, home.uninstallKey());
    EXPECT_EQ(records.read("Quorva Mail"), std::nullopt);
    EXPECT_FALSE(records.save("Quorva Mail", {"\"/x\"", "Quorva Mail", "Q"}));
    EXPECT_FALSE(records.remove("Quorva Mail"));
    EXPECT_EQ(readFile(outside / "UninstallString"), "the user's own file");
    EXPECT_EQ(readFile(outside / "keep"), "kept");
    fs::remove(home.uninstallKey());

    // A value that is a link is read as missing and replaced, never written through; a link
    // inside the record goes with it and what it points at stays.
    fs::create_directories(home.uninstallKey());
    fs::create_symlink(outside / "UninstallString", home.uninstallKey() / "UninstallString");
    fs::create_directory_symlink(outside, home.uninstallKey() / "inner");
    EXPECT_EQ(records.read("Quorva Mail")->uninstallCommand, std::nullopt);
    ASSERT_TRUE(records.save("Quorva Mail", {"\"/x\"", std::nullopt, std::nullopt}));
    EXPECT_FALSE(fs::is_symlink(home.uninstallKey() / "UninstallString"));
    EXPECT_EQ(readFile(home.uninstallKey() / "UninstallString"), "\"/x\"");
    EXPECT_TRUE(records.remove("Quorva Mail"));
    EXPECT_EQ(readFile(outside / "UninstallString"), "the user's own file");
    EXPECT_EQ(readFile(outside / "keep"), "kept");
}

TEST(InstallRecords, AValueTooLargeOrInTheWayIsMissingAndItsWriteFails) {
    qm::test::TempHome home;
    writeFile(home.uninstallKey() / "UninstallString", std::string(64 * 1024 + 1, 'x'));
    writeFile(home.uninstallKey() / "Nazva_Papki", std::string(64 * 1024, 'y'));
    fs::create_directories(home.uninstallKey() / "DisplayName/inner");
    InstallRecords records;
    const auto record = records.read("Quorva Mail");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->uninstallCommand, std::nullopt);
    EXPECT_EQ(record->displayName, std::nullopt);
    EXPECT_EQ(record->menuFolder, std::string(64 * 1024, 'y'));
    // The write stops at the value it cannot write: the one after it keeps its old text.
    EXPECT_FALSE(records.save("Quorva Mail", {"\"/x\"", "Quorva Mail", "Q"}));
    EXPECT_EQ(readFile(home.uninstallKey() / "UninstallString"), "\"/x\"");
    EXPECT_EQ(readFile(home.uninstallKey() / "Nazva_Papki"), std::string(64 * 1024, 'y'));
}

} // namespace
} // namespace qm::platform
