/*
 * Runs the whole install against a small packed installer that the fixture builds in a temporary
 * home. It checks the folder, the uninstall record, the menu and desktop links and the progress
 * gauge that result. Each test may first arrange files, links or blockers in the home, then calls
 * install through runInstall and compares single files or whole-tree snapshots. The failing cases
 * require that nothing is left behind: the snapshot of the home taken before the call must equal
 * the one taken after. Links found in or above the install folder are either replaced or refused,
 * and never written through.
 */
#include "setup/core/install.h"
#include "setup/core/payload.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/temp_home.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

// Returns the whole file as bytes in a string; a file that cannot be opened gives an empty string,
// since the failed stream yields nothing.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

using qm::test::snapshot;

// A packed installer of our own: a small image with the blank block, four files of the install
// folder, two carried in folders below it (one compressed) and the wizard, which is not
// installed; the notifier is a real program so that a running copy of it can lock its target.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The image is 1500 filler bytes with the blank table block put in at offset 100;
        // readPayloadTable is later pointed at that same offset.
        std::vector<std::uint8_t> image(1500, 0x90);
        const auto blank = blankBlock();
        image.insert(image.begin() + 100, blank.begin(), blank.end());
        // The notifier's bytes are a copy of /bin/sleep, so the installed notifier can really be
        // run and kept busy by ARunningNotifierIsReplacedBesideItsRunningCopy.
        std::ifstream sleepBinary("/bin/sleep", std::ios::binary);
        notifier_.assign(std::istreambuf_iterator<char>(sleepBinary), {});
        // Fields in order are name, bytes, preferred chunk size, flags and whether to compress;
        // only the 70000-byte library asks for compression. The wizard is installer-only, so six
        // of these seven files end up installed.
        files_ = {
            {"/Quorva Mail", notifier_, 128, kEntryExecutable},
            {"/QuorvaMail_help.html", bytesOf("<html>help</html>"), 128, 0},
            {"/QuorvaMail_rus.lng", bytesOf(std::string(5296, 'L')), 2, 0},
            {"/budilnik.wav", bytesOf("RIFF....WAVE last byte!"), 2, 0},
            {"/lib/libQt6Core.so.6", bytesOf(std::string(70000, 'Q')), 128, kEntryRuntime, true},
            {"/plugins/platforms/libqxcb.so", bytesOf("xcb"), 128, 0},
            {"/Setup.wizard", bytesOf("the wizard"), 128,
             kEntryExecutable | kEntryRuntime | kEntryInstallerOnly}};
        // The packed file keeps the image's block at offset 100, now filled, so the table is read
        // back from there.
        const auto packed = packInstaller(image, files_, {{}, 3});
        table_ = readPayloadTable(std::span(packed).subspan(100)).table;
        installer_ = home_.path() / "Setup";
        std::ofstream(installer_, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        // The written installer must pass checkPayload before any test relies on it.
        ASSERT_EQ(checkPayload(installer_, table_), std::nullopt);
        fs::create_directories(home_.path() / "apps");
        // Only the parent folder apps exists; the install folder itself is left for install to
        // create.
        choice_.installFolder = (home_.path() / "apps/Quorva Mail").string();
    }

    // Each call uses fresh InstallRecords. When a vector is given, every progress value reported
    // is appended to it in order.
    InstallResult runInstall(std::vector<int>* gauge = nullptr) {
        platform::InstallRecords records;
        return install(choice_, table_, installer_, records, [gauge](int value) {
            if (gauge)
                gauge->push_back(value);
        });
    }

    // What the install folder holds afterwards: every file but the wizard's.
    std::vector<PackFile> installed() const {
        std::vector<PackFile> files;
        for (const PackFile& f : files_)
            if ((f.flags & kEntryInstallerOnly) == 0)
                files.push_back(f);
        return files;
    }
    // This is what snapshot of the install folder must equal after a clean install: the three
    // folders marked "<dir>", and each installed file, under its name without the leading slash,
    // mapped to its bytes.
    std::map<std::string, std::string> expectedFolder() const {
        std::map<std::string, std::string> expected = {
            {"lib", "<dir>"}, {"plugins", "<dir>"}, {"plugins/platforms", "<dir>"}};
        for (const PackFile& f : installed())
            expected[f.name.substr(1)] = std::string(f.bytes.begin(), f.bytes.end());
        return expected;
    }

    qm::test::TempHome home_;
    std::vector<std::uint8_t> notifier_;
    std::vector<PackFile> files_;
    PayloadTable table_;
    fs::path installer_;
    InstallChoice choice_;
};

TEST_F(InstallTest, CopiesEveryFileRegistersAndLinks) {
    std::vector<int> gauge;
    const InstallResult result = runInstall(&gauge);
    ASSERT_TRUE(result.registered);
    EXPECT_EQ(result.notifierPath, choice_.installFolder + "/Quorva Mail");
    // Six, not seven, because the installer-only wizard is not written.
    EXPECT_EQ(result.filesWritten, 6);
    for (const PackFile& f : installed())
        EXPECT_EQ(readFile(choice_.installFolder + f.name),
                  std::string(f.bytes.begin(), f.bytes.end()))
            << f.name;
    EXPECT_FALSE(fs::exists(choice_.installFolder + "/Setup.wizard"));
    // Only the entry flagged executable gets the owner execute bit; the plain sound file must not
    // have it.
    EXPECT_EQ(fs::status(result.notifierPath).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(fs::status(choice_.installFolder + "/budilnik.wav").permissions() &
                  fs::perms::owner_exec,
              fs::perms::none);

    // The uninstall command is the quoted path of the Uninstall_ program inside the install
    // folder, so a path with spaces stays one argument.
    EXPECT_EQ(readFile(home_.uninstallKey() / "UninstallString"),
              "\"" + choice_.installFolder + "/Uninstall_Quorva Mail\"");
    EXPECT_EQ(readFile(home_.uninstallKey() / "DisplayName"), "Quorva Mail");
    // Nazva_Papki holds the start menu folder name; with none chosen it equals the display name.
    EXPECT_EQ(readFile(home_.uninstallKey() / "Nazva_Papki"), "Quorva Mail");
    for (const char* link :
         {"Quorva Mail.desktop", "Uninstall Quorva Mail.desktop", "Help Quorva Mail.desktop"})
        EXPECT_TRUE(fs::is_regular_file(home_.programs() / "Quorva Mail" / link)) << link;
    // The desktop entry starts the program with the install folder as its working folder.
    const std::string desktopEntry = readFile(home_.desktop() / "Quorva Mail.desktop");
    EXPECT_NE(desktopEntry.find("Path=" + choice_.installFolder + "\n"), std::string::npos);
    EXPECT_NE(desktopEntry.find("Comment=Quorva Mail от MERAK_DEV\n"), std::string::npos);
    // The help link opens a document; it does not try to run it.
    EXPECT_NE(
        readFile(home_.programs() / "Quorva Mail/Help Quorva Mail.desktop").find("Exec=xdg-open"),
        std::string::npos);

    // The gauge only climbs, changes value each call, and ends at 100.
    ASSERT_FALSE(gauge.empty());
    EXPECT_EQ(gauge.back(), 100);
    // Strictly increasing: a repeated value or a step back fails here.
    for (std::size_t i = 1; i < gauge.size(); ++i)
        EXPECT_LT(gauge[i - 1], gauge[i]);
}

TEST_F(InstallTest, ChosenNamesAndNoLinksStillRegister) {
    // Turning off both kinds of link still writes the record. The record keeps the chosen menu
    // folder name although no folder of that name is made, and the desktop folder is not even
    // created.
    choice_.createStartMenuEntries = false;
    choice_.createDesktopIcon = false;
    choice_.startMenuFolder = "Почта";
    ASSERT_TRUE(runInstall().registered);
    EXPECT_EQ(readFile(home_.uninstallKey() / "Nazva_Papki"), "Почта");
    EXPECT_FALSE(fs::exists(home_.programs() / "Почта"));
    EXPECT_FALSE(fs::exists(home_.desktop()));
}

TEST_F(InstallTest, ARunningNotifierIsReplacedBesideItsRunningCopy) {
    ASSERT_TRUE(runInstall().installed);
    // Changing the user's sound file lets the second install show that packed files are written
    // again over what is there.
    std::ofstream(choice_.installFolder + "/budilnik.wav", std::ios::trunc)
        << "changed by the user";
    // The child runs the installed notifier, really sleep, for 30 seconds; _exit(127) runs only if
    // execl failed.
    const pid_t running = ::fork();
    if (running == 0) {
        ::execl((choice_.installFolder + "/Quorva Mail").c_str(), "sleep", "30", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(running, 0);
    // Until the child has become the program (its file is then busy), however slow the machine.
    const fs::path exe = "/proc/" + std::to_string(running) + "/exe";
    // This waits at most 1000 × 10 ms, ten seconds, for /proc to show the installed file as the
    // child's executable. If it never does, the loop simply falls through.
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        if (fs::read_symlink(exe, ec) == fs::path(choice_.installFolder + "/Quorva Mail"))
            break;
        ::usleep(10 * 1000);
    }
    // The inode is taken before reinstalling. A new inode afterwards tells a replaced file from
    // one rewritten in place, and rewriting in place fails with text file busy while a copy of the
    // file runs.
    struct stat before {};
    ASSERT_EQ(::stat((choice_.installFolder + "/Quorva Mail").c_str(), &before), 0);
    const InstallResult result = runInstall();
    // Whether the child survived is read before it is killed and reaped, so the process is not
    // left running even when an expectation below fails.
    const bool stillRunning = ::kill(running, 0) == 0;
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(result.installed) << result.problem;
    EXPECT_EQ(result.filesWritten, 6);
    // A new file took the name; the running copy keeps the one it was started from.
    struct stat after {};
    ASSERT_EQ(::stat((choice_.installFolder + "/Quorva Mail").c_str(), &after), 0);
    // A different inode: a new file took the notifier's name while the running child keeps the old
    // one.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(choice_.installFolder + "/Quorva Mail"),
              std::string(notifier_.begin(), notifier_.end()));
    // The user's change is overwritten with the packed bytes.
    EXPECT_EQ(readFile(choice_.installFolder + "/budilnik.wav"), "RIFF....WAVE last byte!");
}

TEST_F(InstallTest, ALinkAsTheFolderOrItsParentIsRefusedAndNothingIsWritten) {
    const fs::path documents = home_.path() / "Documents";
    fs::create_directories(documents);
    std::ofstream(documents / "letter.txt") << "the user's own";
    // docs is a link to Documents, which holds a file of the user's that must stay untouched.
    fs::create_directory_symlink(documents, home_.path() / "docs");
    const std::pair<const char*, fs::path> cases[] = {
        {"the folder is a link", home_.path() / "apps/Quorva Mail"},
        {"its parent is a link", home_.path() / "docs/Quorva Mail"},
    };
    // The first case's folder is made a link before the loop, so the second case's snapshot
    // already includes that link.
    fs::create_directory_symlink(documents, cases[0].second);
    for (const auto& [name, folder] : cases) {
        choice_.installFolder = folder.string();
        // Snapshotting the whole home covers the link's target, the record, the menu and the
        // desktop in one comparison.
        const auto before = snapshot(home_.path());
        const InstallResult result = runInstall();
        EXPECT_FALSE(result.installed) << name;
        EXPECT_FALSE(result.registered) << name;
        // Whichever of the two links is met, the problem text must contain the phrase checked for
        // here.
        EXPECT_NE(result.problem.find("символической ссылкой"), std::string::npos)
            << name << ": " << result.problem;
        // Not in the link's target, not in the install record, the menu or on the desktop.
        EXPECT_EQ(snapshot(home_.path()), before) << name;
    }
}

// Several kinds of link are met in one install. Links point to existing outside files, one link
// dangles, a hard link shares an outside file's inode, and a link sits inside the carried lib
// folder.
TEST_F(InstallTest, LinksInTheFolderAreReplacedNotWrittenThrough) {
    const fs::path outside = home_.path() / "outside";
    fs::create_directories(outside);
    for (const char* file : {"notifier", "help.html", "sound.wav"})
        std::ofstream(outside / file) << "keep " << file;
    fs::create_directories(choice_.installFolder);
    fs::create_symlink(outside / "notifier", choice_.installFolder + "/Quorva Mail");
    fs::create_symlink(outside / "help.html", choice_.installFolder + "/QuorvaMail_help.html");
    fs::create_symlink(outside / "missing.lng",
                       choice_.installFolder + "/QuorvaMail_rus.lng"); // dangling
    // A hard link looks like a plain file by its name. Writing into it would change sound.wav
    // outside, so install has to put a new file in its place.
    fs::create_hard_link(outside / "sound.wav", choice_.installFolder + "/budilnik.wav");
    fs::create_directories(choice_.installFolder + "/lib");
    fs::create_symlink(outside / "notifier", choice_.installFolder + "/lib/libQt6Core.so.6");
    const auto outsideBefore = snapshot(outside);

    const InstallResult result = runInstall();
    ASSERT_TRUE(result.installed) << result.problem;
    // Nothing outside changed, so none of the links was written through.
    EXPECT_EQ(snapshot(outside), outsideBefore);
    // Regular files, and no temporary one left.
    EXPECT_EQ(snapshot(choice_.installFolder), expectedFolder());
}

// A link planted as one of the carried folders is never written through nor followed: the install
// refuses and what the link points at stays as it was.
TEST_F(InstallTest, ALinkAsACarriedFolderIsRefused) {
    const fs::path outside = home_.path() / "outside";
    fs::create_directories(outside / "platforms");
    std::ofstream(outside / "libQt6Core.so.6") << "keep";
    const std::pair<const char*, const char*> cases[] = {
        {"lib", "lib"},
        {"plugins/platforms", "plugins/platforms"},
    };
    for (const auto& [name, where] : cases) {
        // remove_all clears the previous case's folder, and removes its link itself without
        // following it into outside.
        fs::remove_all(choice_.installFolder);
        // Only the link's parent is made real, so in the second case plugins is a folder and
        // platforms is the link.
        fs::create_directories(fs::path(choice_.installFolder + "/" + where).parent_path());
        fs::create_directory_symlink(outside, choice_.installFolder + "/" + where);
        const auto outsideBefore = snapshot(outside);
        const InstallResult result = runInstall();
        EXPECT_FALSE(result.installed) << name;
        EXPECT_NE(result.problem.find("символической ссылкой"), std::string::npos)
            << name << ": " << result.problem;
        EXPECT_EQ(snapshot(outside), outsideBefore) << name;
        // A refused install makes no uninstall record at all.
        EXPECT_FALSE(fs::exists(home_.uninstallKey())) << name;
    }
}

// Over a folder an earlier version installed (its OpenSSL libraries beside the programs): the
// user's state and language files stay, the libraries now carried in lib/ leave the top.
TEST_F(InstallTest, AnEarlierVersionsFolderKeepsTheUsersFiles) {
    fs::create_directories(choice_.installFolder);
    // These are the files an earlier install left. The notifier's name is among them and is
    // overwritten with the packed bytes.
    for (const char* file : {"Posl.kvd", "yazik.txt", "QuorvaMail_ukr.lng", "libcrypto.so.3",
                             "libssl.so.3", "Quorva Mail"})
        std::ofstream(choice_.installFolder + "/" + file) << "earlier " << file;
    const InstallResult result = runInstall();
    ASSERT_TRUE(result.installed) << result.problem;
    auto expected = expectedFolder();
    // Only these three keep their earlier contents. libcrypto.so.3 and libssl.so.3 are absent from
    // the expected map, so the exact comparison checks that they were removed.
    for (const char* kept : {"Posl.kvd", "yazik.txt", "QuorvaMail_ukr.lng"})
        expected[kept] = std::string("earlier ") + kept;
    EXPECT_EQ(snapshot(choice_.installFolder), expected);
}

TEST_F(InstallTest, AFailedStepReportsAndUndoesWhatItDid) {
    // The cases run in order against the same fixture, and only the install folder is cleared
    // between them. The installer damaged by the fourth case is therefore still in place when the
    // fifth removes it.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a file stands where the folder belongs",
         [&] { std::ofstream(choice_.installFolder) << "in the way"; }},
        {"a folder stands where a file belongs",
         [&] { fs::create_directories(choice_.installFolder + "/budilnik.wav/inner"); }},
        {"a folder stands where a carried file belongs",
         [&] {
             fs::create_directories(choice_.installFolder + "/plugins/platforms/libqxcb.so/x");
         }},
        {"a compressed entry is damaged",
         [&] {
             std::fstream f(installer_, std::ios::in | std::ios::out | std::ios::binary);
             // Entry 4 is the compressed library; a byte 20 bytes into its stored data is
             // overwritten.
             f.seekp(static_cast<std::streamoff>(table_.offsetOf(4) + 20));
             f.put('\x55');
         }},
        {"the installer is gone", [&] { fs::remove(installer_); }},
    };
    for (const auto& [name, arrange] : cases) {
        arrange();
        // The snapshot is taken after arranging, so anything the failed install leaves, such as a
        // folder, a temporary file or an entry, shows up as a difference.
        const auto before = snapshot(home_.path());
        const InstallResult result = runInstall();
        EXPECT_FALSE(result.installed) << name;
        EXPECT_FALSE(result.registered) << name;
        EXPECT_FALSE(result.problem.empty()) << name;
        // No folder made, no temporary file, no registration, menu or desktop entry left.
        EXPECT_EQ(snapshot(home_.path()), before) << name << ": " << result.problem;
        // This clears both the case's obstacle and anything the install made, so the next case
        // starts with no install folder.
        fs::remove_all(choice_.installFolder);
    }
}

TEST_F(InstallTest, AFailedRegistrationPutsTheEarlierOneBack) {
    // The earlier record is saved in its own scope, so its InstallRecords is gone before
    // runInstall opens another.
    const std::string earlier = "\"/srv/Quorva Mail/Uninstall_Quorva Mail\"";
    {
        platform::InstallRecords records;
        ASSERT_TRUE(records.save(kRecordName, {earlier, std::nullopt, "Старая"}));
    }
    // A folder where a value belongs: writing that value fails after the first one was written.
    fs::create_directories(home_.uninstallKey() / "DisplayName/inner");
    const InstallResult result = runInstall();
    EXPECT_FALSE(result.registered);
    EXPECT_FALSE(result.problem.empty());
    // Both values the failed registration touched are back to the earlier record's.
    EXPECT_EQ(readFile(home_.uninstallKey() / "UninstallString"), earlier);
    EXPECT_EQ(readFile(home_.uninstallKey() / "Nazva_Papki"), "Старая");
    // Neither an install folder nor a menu folder remains after the failure.
    EXPECT_FALSE(fs::exists(choice_.installFolder));
    EXPECT_FALSE(fs::exists(home_.programs()));
}

TEST_F(InstallTest, AFailedRegistrationInstallsNothing) {
    // A file where the record's folder belongs: the record cannot be created.
    fs::create_directories(home_.uninstallKey().parent_path());
    // A plain file where the record's folder belongs, so the record's folder cannot be created.
    std::ofstream(home_.uninstallKey()) << "in the way";
    const InstallResult result = runInstall();
    EXPECT_FALSE(result.registered);
    // A registration that cannot start leaves no install folder and no menu entries.
    EXPECT_FALSE(fs::exists(choice_.installFolder));
    EXPECT_FALSE(fs::exists(home_.programs()));
}

} // namespace
} // namespace qm::setup
