/*
 * Tests the uninstaller core by building files and symbolic links under a qm::test::TempHome, then
 * checking what removeFolder, mayRemoveProgramFolder and runUninstall leave on disk. The removal
 * tests plant links that lead out of the tree or dangle. One test also swaps a subfolder for a
 * link, from the hook that removeFolder calls with each name it reaches, and checks that only the
 * tree itself goes. The runUninstall tests first save an InstallRecord through
 * platform::InstallRecords. They then pass a confirm callback that answers yes or no, and a second
 * callback that reports a kept folder. They read the result flags, the files left and the record
 * key. Table-driven tests run one body per row and tag each failure with the row's name.
 */
#include "platform/shell.h"
#include "tests/support/temp_home.h"
#include "uninstall/core/uninstall.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace qm::uninstall {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then writes the file's own name into it, so each planted
// file is a non-empty regular file; an existing file is truncated and rewritten.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << file.filename().string();
}

TEST(RemoveFolder, RemovesTheTreeAndOnlyTheLinksLeadingOut) {
    qm::test::TempHome home;
    const fs::path folder = home.path() / "Quorva Mail";
    const fs::path outside = home.path() / "outside";
    touch(folder / "Posl.kvd");
    touch(folder / "a/b/c.lng");
    touch(outside / "d/e.txt");
    touch(outside / "f.txt");
    // Three kinds of link inside the tree: one to a folder outside, one to a file outside, and one
    // to a path that does not exist. Removal must unlink each of them without following it.
    fs::create_symlink(outside / "d", folder / "a/to_dir");
    fs::create_symlink(outside / "f.txt", folder / "to_file");
    fs::create_symlink(home.path() / "missing", folder / "dangling");
    // The trailing slash leaves the path with an empty filename; the call must still remove the
    // folder itself and not only its contents.
    removeFolder(fs::path(folder.string() + "/"));
    // symlink_status is used so that a link left at the folder's place would also count as still
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::is_regular_file(outside / "d/e.txt"));
    EXPECT_TRUE(fs::is_regular_file(outside / "f.txt"));

    // A folder given as a link is not entered.
    fs::create_symlink(outside, home.path() / "link_folder");
    removeFolder(home.path() / "link_folder");
    EXPECT_TRUE(fs::is_regular_file(outside / "f.txt"));
}

// Counts regular files anywhere below folder and returns 0 when folder is missing or not a
// directory. is_directory follows a link, so a link to a folder is counted through its target.
int countFiles(const fs::path& folder) {
    int count = 0;
    if (!fs::is_directory(folder))
        return count;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// The removal is in a subfolder when that subfolder is swapped for a link to a folder of the
// victim holding files of the same names; the hook makes the swap at a fixed moment.
TEST(RemoveFolder, ASubfolderSwappedForALinkMidwayLeavesTheLinkTargetAlone) {
    // Each row picks the moment at which the hook swaps "sub" for a link to the victim folder.
    struct Row {
        const char* name;
        bool insideSub; // swap at the first file inside "sub", else when "sub" itself is reached
    } const rows[] = {{"before entering the subfolder", false},
                      {"while emptying the subfolder", true}};
    constexpr int kFiles = 200;
    for (const Row& row : rows) {
        qm::test::TempHome home;
        const fs::path folder = home.path() / "Quorva Mail";
        const fs::path victim = home.path() / "victim";
        touch(folder / "Quorva Mail");
        // Every name f0..f199 exists both in "sub" and in the victim. A removal that followed the
        // link would find and delete matching names there, which the victim's count would show.
        for (int i = 0; i < kFiles; ++i) {
            touch(folder / "sub" / ("f" + std::to_string(i)));
            touch(victim / ("f" + std::to_string(i)));
        }
        bool swapped = false;
        // The hook gets the name of each entry as removal reaches it. The swap moves the real
        // "sub" aside to "parked" and plants a link to the victim in its place. swapped keeps it
        // to a single swap.
        removeFolder(folder, [&](std::string_view name) {
            const bool now = row.insideSub ? name.starts_with("f") : name == "sub";
            if (swapped || !now)
                return;
            fs::rename(folder / "sub", home.path() / "parked");
            fs::create_symlink(victim, folder / "sub");
            swapped = true;
        });
        // Stops the row if the hook never saw the expected name, since the row would then test
        // nothing.
        ASSERT_TRUE(swapped) << row.name;
        EXPECT_EQ(countFiles(victim), kFiles) << row.name;
        // The folder is gone entirely, including the link planted at "sub"; "parked" lies outside
        // it and is not checked.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder))) << row.name;
    }
}

TEST(MayRemoveProgramFolder, OnlyTheRegisteredFolderHoldingTheNotifier) {
    qm::test::TempHome home;
    const fs::path folder = home.path() / "apps/Quorva Mail";
    touch(folder / "Quorva Mail");
    touch(home.path() / "other/Quorva Mail");
    fs::create_directories(home.path() / "empty");
    // In the empty folder the notifier's name exists only as a link to another install's notifier,
    // not as a file of its own.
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
    // The rows show that a path spelt with a "." component still matches. A different folder, an
    // empty registration, a registered path that does not exist, and a notifier present only as a
    // link each refuse removal.
    for (const Row& r : rows)
        EXPECT_EQ(mayRemoveProgramFolder(r.own, r.registered), r.may) << r.name;
}

TEST(RunUninstall, NoChangesNothingAndAnUnsafeFolderNameIsNotFollowed) {
    qm::test::TempHome home;
    platform::InstallRecords records;
    platform::InstallRecord record;
    // A menu folder that climbs out through ".." components; the desktop file planted where it
    // would lead must survive.
    record.menuFolder = "../../../outside";
    ASSERT_TRUE(records.save("Quorva Mail", record));
    touch(home.path() / "outside/Quorva Mail.desktop");
    // No uninstallCommand is recorded, so nothing names this executable's folder as the install
    // folder.
    const fs::path own = home.path() / "apps/Quorva Mail/Uninstall_Quorva Mail";
    touch(own);

    bool told = false;
    // When the confirm callback declines, the result is not confirmed and the saved record is
    // still on disk.
    EXPECT_FALSE(runUninstall(
                     records, own, [] { return false; }, [&] { told = true; })
                     .confirmed);
    EXPECT_TRUE(fs::exists(home.uninstallKey() / "Nazva_Papki"));

    // When it accepts, the folder is kept, the callback reporting that is run, the own executable
    // stays, and the record key is removed.
    const UninstallResult result = runUninstall(
        records, own, [] { return true; }, [&] { told = true; });
    EXPECT_TRUE(result.confirmed);
    EXPECT_TRUE(result.folderKept); // nothing registered it as the install folder
    EXPECT_TRUE(told);
    EXPECT_TRUE(fs::is_regular_file(home.path() / "outside/Quorva Mail.desktop"));
    EXPECT_TRUE(fs::is_regular_file(own));
    EXPECT_FALSE(fs::exists(home.uninstallKey()));
}

// The recorded folder is emptied only when it is itself a folder, not a link to one, and belongs to
// the user running the uninstaller.
TEST(RunUninstall, TheRecordedFolderMustBeARealFolderOfTheUser) {
    struct Row {
        const char* name;
        bool recordLink;
        bool foreignOwner;
        bool removed;
    } const rows[] = {
        {"the user's own folder", false, false, true},
        {"recorded as a link to the folder", true, false, false},
        {"the folder belongs to another user", false, true, false},
    };
    for (const Row& row : rows) {
        qm::test::TempHome home;
        const fs::path folder = home.path() / "apps/Quorva Mail";
        const fs::path own = folder / "Uninstall_Quorva Mail";
        touch(own);
        touch(folder / "Quorva Mail");
        touch(folder / "sub/QuorvaMail_rus.lng");
        fs::path recorded = folder;
        if (row.recordLink) {
            recorded = home.path() / "link";
            fs::create_symlink(folder, recorded);
        }
        if (row.foreignOwner) {
            // Gives the folder an owner other than the effective user; the assertion stops the row
            // if the change is refused.
            ASSERT_EQ(::chown(folder.c_str(), ::geteuid() + 4321, ::getegid()), 0);
        }
        platform::InstallRecords records;
        platform::InstallRecord record;
        // The uninstall command is saved in quotes, and the folder to empty is taken from it. In
        // the link row it names the link rather than the folder.
        record.uninstallCommand = "\"" + (recorded / "Uninstall_Quorva Mail").string() + "\"";
        ASSERT_TRUE(records.save("Quorva Mail", record));

        bool told = false;
        const UninstallResult result = runUninstall(
            records, own, [] { return true; }, [&] { told = true; });
        // A folder that is not removed must be reported through the callback and keep all three
        // files.
        EXPECT_EQ(result.folderRemoved, row.removed) << row.name;
        EXPECT_EQ(told, !row.removed) << row.name;
        EXPECT_EQ(fs::exists(fs::symlink_status(folder)), !row.removed) << row.name;
        if (!row.removed) {
            EXPECT_EQ(countFiles(folder), 3) << row.name;
        }
    }
}

// The session's autostart entry goes with the install whose notifier it starts, whichever way the
// folder's path is spelt there; one that starts anything else stays as it is.
TEST(RunUninstall, TakesTheAutostartEntryOnlyWhenItStartsThisInstall) {
    struct Row {
        const char* name;
        const char* starts; // below the home; "" for the install's own notifier
        bool linkedRecord;  // the install is recorded (and run) through a linked parent folder,
                            // while the notifier wrote the entry with the path the system resolves
        bool removed;
    } const rows[] = {
        {"this install's notifier", "", false, true},
        {"this install's notifier, recorded through a link", "", true, true},
        {"another install's notifier", "other/Quorva Mail/Quorva Mail", false, false},
        {"a program of the user's", "bin/mail-helper", false, false},
    };
    for (const Row& row : rows) {
        qm::test::TempHome home;
        const fs::path folder = home.path() / "apps/Quorva Mail";
        touch(folder / "Uninstall_Quorva Mail");
        touch(folder / "Quorva Mail");
        // Gives the owner read, write and execute permission on the notifier, as is also done for
        // the other started program.
        fs::permissions(folder / "Quorva Mail", fs::perms::owner_all);
        fs::path own = folder / "Uninstall_Quorva Mail";
        if (row.linkedRecord) {
            // "linked" points at "apps", so own names the same install through the link, while the
            // entry names the real path.
            fs::create_directory_symlink(home.path() / "apps", home.path() / "linked");
            own = home.path() / "linked/Quorva Mail/Uninstall_Quorva Mail";
        }
        platform::InstallRecords records;
        platform::InstallRecord record;
        record.uninstallCommand = "\"" + own.string() + "\"";
        ASSERT_TRUE(records.save("Quorva Mail", record));

        // The entry starts either this install's notifier or a separate file under the home.
        const fs::path started = *row.starts ? home.path() / row.starts : folder / "Quorva Mail";
        if (*row.starts) {
            touch(started);
            fs::permissions(started, fs::perms::owner_all);
        }
        const fs::path entry = fs::path(platform::autostartFolder()) / "Quorva Mail.desktop";
        ASSERT_TRUE(platform::writeShortcut(started.parent_path(), started, "Quorva Mail", entry));

        // No callback is given for a kept folder; every row expects the folder removed, so only
        // the entry's fate differs.
        const UninstallResult result = runUninstall(records, own, [] { return true; }, {});
        EXPECT_TRUE(result.folderRemoved) << row.name;
        EXPECT_EQ(!fs::exists(fs::symlink_status(entry)), row.removed) << row.name;
    }
}

} // namespace
} // namespace qm::uninstall
