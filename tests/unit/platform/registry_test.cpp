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
    EXPECT_FALSE(registry.OpenKey(kKey, false)); // not there yet
    ASSERT_TRUE(registry.OpenKey(kKey, true));
    EXPECT_TRUE(registry.WriteString("DisplayName", "Quorva Mail"));
    EXPECT_TRUE(registry.WriteString("DisplayName", "Quorva Mail 2")); // replaced
    EXPECT_EQ(registry.ReadString("DisplayName"), "Quorva Mail 2");
    EXPECT_EQ(registry.ReadString("Missing"), std::nullopt);
    registry.CloseKey();
    EXPECT_EQ(registry.ReadString("DisplayName"), std::nullopt); // no key open

    std::ifstream in(home.uninstallKey() / "DisplayName");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Quorva Mail 2");
    EXPECT_EQ(WinInfo(Hive::CurrentUser, kKey, "DisplayName"), "Quorva Mail 2");
    EXPECT_EQ(WinInfo(Hive::CurrentUser, std::string(kKey) + "\\Sub", "DisplayName"), "");
    EXPECT_FALSE(fs::exists(home.uninstallKey() / "Sub")); // WinInfo never creates

    ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
    EXPECT_FALSE(registry.WriteString("DisplayName", "x"));
    EXPECT_EQ(registry.ReadString("DisplayName"), "Quorva Mail 2");

    // A folder standing where a value belongs: the write says it failed.
    fs::create_directories(home.uninstallKey() / "Blocked/inner");
    ASSERT_TRUE(registry.OpenKey(kKey, false));
    EXPECT_FALSE(registry.WriteString("Blocked", "x"));
}

TEST(Registry, NamesThatWouldLeaveTheStoreAreRefused) {
    qm::test::TempHome home;
    Registry registry;
    for (const char* key :
         {"Software\\..\\..\\..", "Software\\a/b", "Software\\\\x", "Software\\."})
        EXPECT_FALSE(registry.OpenKey(key, true)) << key;
    ASSERT_TRUE(registry.OpenKey("Software\\Quorva", true));
    for (const char* name : {"", ".", "..", "../../escape", "a/b"})
        EXPECT_FALSE(registry.WriteString(name, "x")) << name;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
}

TEST(Registry, DeleteKeyTakesEverythingBelowAndNothingBeside) {
    qm::test::TempHome home;
    Registry registry;
    ASSERT_TRUE(registry.OpenKey(std::string(kKey) + "\\Deeper", true));
    ASSERT_TRUE(registry.WriteString("v", "1"));
    ASSERT_TRUE(registry.OpenKey(std::string(kUninstallParentKey) + "\\Other", true));
    ASSERT_TRUE(registry.WriteString("v", "2"));

    ASSERT_TRUE(registry.OpenKey(kUninstallParentKey, false));
    EXPECT_TRUE(registry.DeleteKey("Quorva Mail"));
    EXPECT_FALSE(registry.DeleteKey("Quorva Mail")); // already gone
    EXPECT_FALSE(registry.DeleteKey(".."));
    EXPECT_FALSE(fs::exists(home.uninstallKey()));
    EXPECT_EQ(WinInfo(Hive::CurrentUser, std::string(kUninstallParentKey) + "\\Other", "v"), "2");
}

TEST(Registry, MachineHiveIsReadOnlyAndFullAccessIsRootsOnly) {
    qm::test::TempHome home;
    Registry registry;
    registry.RootKey = Hive::LocalMachine;
    ASSERT_TRUE(registry.OpenKeyReadOnly(kCurrentVersionKey));
    EXPECT_EQ(registry.ReadString("ProgramFilesDir"), "/opt");
    EXPECT_FALSE(registry.WriteString("ProgramFilesDir", "/tmp"));
    EXPECT_FALSE(registry.OpenKey("Software\\New", true));
    const bool administrator = ::geteuid() == 0;
    EXPECT_EQ(registry.OpenKey(kCurrentVersionKey, false), administrator);
    EXPECT_EQ(WinInfo(Hive::LocalMachine, kCurrentVersionKey, "ProgramFilesDir"),
              administrator ? "/opt" : "");
    EXPECT_FALSE(fs::exists(home.registry()));
}

TEST(Registry, ShellFoldersAnswerTheSpecialFolders) {
    qm::test::TempHome home;
    EXPECT_EQ(WinInfo(Hive::CurrentUser, kShellFoldersKey, "Programs"),
              GetSpecialFolderLocation(kCsidlPrograms));
    EXPECT_EQ(WinInfo(Hive::CurrentUser, kShellFoldersKey, "Programs"), (home.programs()).string());
    EXPECT_EQ(WinInfo(Hive::CurrentUser, kShellFoldersKey, "Desktop"), home.desktop().string());
}

} // namespace
} // namespace qm::platform
