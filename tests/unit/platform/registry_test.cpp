/*
 * Checks Registry and readRegistryString, which keep Windows-style keys as folders and values as
 * files in a per-user store under a temporary home. One key at a time is opened for writing,
 * creating or reading only, and values go to whichever key is open. Refused names, subtree
 * deletion, the read-only machine hive and the shell-folder key are covered too.
 */
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/support/temp_home.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorva Mail";

TEST(Registry, ValuesLiveInTheUsersStoreUnderTheirWindowsPath) {
    qm::test::TempHome home;
    Registry registry;
    // Without create, a missing key does not open; with it, the folders are made.
    EXPECT_FALSE(registry.openKey(kKey, false)); // not there yet
    ASSERT_TRUE(registry.openKey(kKey, true));
    EXPECT_TRUE(registry.writeString("DisplayName", "Quorva Mail"));
    EXPECT_TRUE(registry.writeString("DisplayName", "Quorva Mail 2")); // replaced
    EXPECT_EQ(registry.readString("DisplayName"), "Quorva Mail 2");
    EXPECT_EQ(registry.readString("Missing"), std::nullopt);
    registry.closeKey();
    // After closeKey every read fails until another key is opened.
    EXPECT_EQ(registry.readString("DisplayName"), std::nullopt); // no key open

    // The value is a file named after it, holding only the text.
    std::ifstream in(home.uninstallKey() / "DisplayName");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Quorva Mail 2");
    EXPECT_EQ(readRegistryString(Hive::CurrentUser, kKey, "DisplayName"), "Quorva Mail 2");
    // readRegistryString answers an empty string, not nullopt, for a key that does not exist.
    EXPECT_EQ(readRegistryString(Hive::CurrentUser, std::string(kKey) + "\\Sub", "DisplayName"),
              "");
    EXPECT_FALSE(fs::exists(home.uninstallKey() / "Sub")); // readRegistryString never creates

    // A read-only open still allows reads but refuses writes.
    ASSERT_TRUE(registry.openKeyReadOnly(kKey));
    EXPECT_FALSE(registry.writeString("DisplayName", "x"));
    EXPECT_EQ(registry.readString("DisplayName"), "Quorva Mail 2");

    // A folder standing where a value belongs: the write says it failed.
    fs::create_directories(home.uninstallKey() / "Blocked/inner");
    ASSERT_TRUE(registry.openKey(kKey, false));
    EXPECT_FALSE(registry.writeString("Blocked", "x"));
}

TEST(Registry, NamesThatWouldLeaveTheStoreAreRefused) {
    qm::test::TempHome home;
    Registry registry;
    // Each key is refused: parent steps, a slash inside a name, an empty name between doubled
    // backslashes, and a dot.
    for (const char* key :
         {"Software\\..\\..\\..", "Software\\a/b", "Software\\\\x", "Software\\."})
        EXPECT_FALSE(registry.openKey(key, true)) << key;
    ASSERT_TRUE(registry.openKey("Software\\Quorva", true));
    for (const char* name : {"", ".", "..", "../../escape", "a/b"})
        EXPECT_FALSE(registry.writeString(name, "x")) << name;
    // No regular file anywhere under the home shows that none of the refused writes landed
    // elsewhere.
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
}

TEST(Registry, DeleteKeyTakesEverythingBelowAndNothingBeside) {
    qm::test::TempHome home;
    Registry registry;
    ASSERT_TRUE(registry.openKey(std::string(kKey) + "\\Deeper", true));
    ASSERT_TRUE(registry.writeString("v", "1"));
    ASSERT_TRUE(registry.openKey(std::string(kUninstallParentKey) + "\\Other", true));
    ASSERT_TRUE(registry.writeString("v", "2"));

    // deleteKey names a subkey of the open key, here Quorva Mail under the uninstall parent.
    ASSERT_TRUE(registry.openKey(kUninstallParentKey, false));
    EXPECT_TRUE(registry.deleteKey("Quorva Mail"));
    EXPECT_FALSE(registry.deleteKey("Quorva Mail")); // already gone
    // A parent step is refused rather than deleting above the open key.
    EXPECT_FALSE(registry.deleteKey(".."));
    EXPECT_FALSE(fs::exists(home.uninstallKey()));
    EXPECT_EQ(
        readRegistryString(Hive::CurrentUser, std::string(kUninstallParentKey) + "\\Other", "v"),
        "2");
}

TEST(Registry, MachineHiveIsReadOnlyAndFullAccessIsRootsOnly) {
    qm::test::TempHome home;
    Registry registry;
    registry.rootHive = Hive::LocalMachine;
    ASSERT_TRUE(registry.openKeyReadOnly(kCurrentVersionKey));
    // The machine hive reports /opt as ProgramFilesDir without any file in the home.
    EXPECT_EQ(registry.readString("ProgramFilesDir"), "/opt");
    EXPECT_FALSE(registry.writeString("ProgramFilesDir", "/tmp"));
    EXPECT_FALSE(registry.openKey("Software\\New", true));
    const bool administrator = ::geteuid() == 0;
    // Opening for full access without create succeeds only when the effective user is root; the
    // free function reads likewise.
    EXPECT_EQ(registry.openKey(kCurrentVersionKey, false), administrator);
    EXPECT_EQ(readRegistryString(Hive::LocalMachine, kCurrentVersionKey, "ProgramFilesDir"),
              administrator ? "/opt" : "");
    EXPECT_FALSE(fs::exists(home.registry()));
}

TEST(Registry, ShellFoldersAnswerTheSpecialFolders) {
    qm::test::TempHome home;
    EXPECT_EQ(readRegistryString(Hive::CurrentUser, kShellFoldersKey, "Programs"),
              specialFolderPath(kProgramsFolder));
    EXPECT_EQ(readRegistryString(Hive::CurrentUser, kShellFoldersKey, "Programs"),
              (home.programs()).string());
    EXPECT_EQ(readRegistryString(Hive::CurrentUser, kShellFoldersKey, "Desktop"),
              home.desktop().string());
}

} // namespace
} // namespace qm::platform
