#include "tests/support/temp_home.h"
#include "uninstall/core/uninstall.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace qm::uninstall {
namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << file.filename().string();
}

TEST(UdalPapku, RemovesTheTreeAndOnlyTheLinksLeadingOut) {
    qm::test::TempHome home;
    const fs::path folder = home.path() / "Quorva Mail";
    const fs::path outside = home.path() / "outside";
    Touch(folder / "Posl.kvd");
    Touch(folder / "a/b/c.lng");
    Touch(outside / "d/e.txt");
    Touch(outside / "f.txt");
    fs::create_symlink(outside / "d", folder / "a/to_dir");
    fs::create_symlink(outside / "f.txt", folder / "to_file");
    fs::create_symlink(home.path() / "missing", folder / "dangling");
    UdalPapku(fs::path(folder.string() + "/"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::is_regular_file(outside / "d/e.txt"));
    EXPECT_TRUE(fs::is_regular_file(outside / "f.txt"));

    // A folder given as a link is not entered.
    fs::create_symlink(outside, home.path() / "link_folder");
    UdalPapku(home.path() / "link_folder");
    EXPECT_TRUE(fs::is_regular_file(outside / "f.txt"));
}

TEST(MayRemoveProgramFolder, OnlyTheRegisteredFolderHoldingTheNotifier) {
    qm::test::TempHome home;
    const fs::path folder = home.path() / "apps/Quorva Mail";
    Touch(folder / "Quorva Mail");
    Touch(home.path() / "other/Quorva Mail");
    fs::create_directories(home.path() / "empty");
    fs::create_symlink(home.path() / "other/Quorva Mail", home.path() / "empty/Quorva Mail");
    struct Row {
        const char* name;
        fs::path own;
        std::string registered;
        bool may;
    } const rows[] = {
        {"the registered folder", folder, folder.string(), true},
        {"spelt another way", folder, (home.path() / "apps/./Quorva Mail").string(), true},
        {"another folder", home.path() / "other", folder.string(), false},
        {"nothing registered", folder, "", false},
        {"registered folder gone", folder, (home.path() / "gone").string(), false},
        {"notifier only a link", home.path() / "empty", (home.path() / "empty").string(), false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MayRemoveProgramFolder(r.own, r.registered), r.may) << r.name;
}

TEST(Udalit, NoChangesNothingAndAnUnsafeFolderNameIsNotFollowed) {
    qm::test::TempHome home;
    platform::Registry registry;
    ASSERT_TRUE(registry.OpenKey(
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorva Mail", true));
    registry.WriteString("Nazva_Papki", "../../../outside");
    registry.CloseKey();
    Touch(home.path() / "outside/Quorva Mail.desktop");
    const fs::path own = home.path() / "apps/Quorva Mail/Uninstall_Quorva Mail";
    Touch(own);

    bool told = false;
    EXPECT_FALSE(Udalit(
                     registry, own, [] { return false; }, [&] { told = true; })
                     .confirmed);
    EXPECT_TRUE(fs::exists(home.uninstallKey() / "Nazva_Papki"));

    const UninstallResult result = Udalit(
        registry, own, [] { return true; }, [&] { told = true; });
    EXPECT_TRUE(result.confirmed);
    EXPECT_TRUE(result.folderKept); // nothing registered it as the install folder
    EXPECT_TRUE(told);
    EXPECT_TRUE(fs::is_regular_file(home.path() / "outside/Quorva Mail.desktop"));
    EXPECT_TRUE(fs::is_regular_file(own));
    EXPECT_FALSE(fs::exists(home.uninstallKey()));
}

} // namespace
} // namespace qm::uninstall
