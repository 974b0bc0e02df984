// The packed Setup and the installed uninstaller run as processes in a home of their own.
#include "setup/core/payload_table.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/temp_home.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Paths fixed at build time: kBin holds the built Setup, the packing tool and the sound files that
// installed copies are compared against.
const fs::path kBin = QM_BIN_DIR;
const fs::path kStripped = QM_STRIPPED_DIR; // the programs as packed
const fs::path kManifest = QM_MANIFEST;     // what Setup carries, and from where

// Reads in binary so compared bytes are exact; a file that cannot be opened reads as an empty
// string, which is how recordValue reports a value that is not there.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line runs; existing content is truncated and errors are not reported.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// status holds the exit code, or -1 when the child did not exit normally, for example when it was
// killed by a signal; output is stdout and stderr together.
struct ProcessRun {
    int status = -1;
    std::string output;
};

// Starts a program with extra environment variables (over the test's own, which name the
// temporary home) and waits for it.
ProcessRun runProgram(const fs::path& program, const std::map<std::string, std::string>& env,
                      const fs::path& workdir, std::optional<uid_t> asUser = std::nullopt,
                      const std::vector<std::string>& args = {}) {
    // The name is computed before fork, so the child writes to the same file the parent reads back
    // afterwards.
    const fs::path outputFile = workdir / ("run-output-" + std::to_string(::getpid()));
    // The child changes environment, descriptors and identity only in its own copy, so the test
    // process keeps its own.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The caller's variables are set first, so the two fixed ones set next override any entry
        // of the same name in env.
        for (const auto& [name, value] : env)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("CANBERRA_DRIVER", "null", 1);
        // Opened before privileges are dropped, so the child can still write its output after
        // switching to a user who could not create files in workdir.
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // setgroups needs privilege, and setgid must come before setuid because once the uid
        // changes the gid can no longer be set. The same number is used as uid and gid. Exit 126
        // tells a failed switch apart from a failed exec (127).
        if (asUser &&
            (::setgroups(0, nullptr) != 0 || ::setgid(*asUser) != 0 || ::setuid(*asUser) != 0))
            ::_exit(126);
        // execv takes a null-terminated array of char pointers; argv[0] is the program path
        // itself, followed by any extra arguments.
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent blocks until the child ends, so the output file is complete when it is read.
    ProcessRun run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = readFile(outputFile);
    // The output file lies in workdir, which tests pass as the temporary home; removing it keeps
    // later snapshots of the home equal to earlier ones.
    fs::remove(outputFile);
    return run;
}

using qm::test::snapshot;

// One manifest line of type "file": flags from the second field, the name in the folder from the
// fourth (starting with a slash), and the file it was packed from from the fifth.
struct Carried {
    std::string flags;
    std::string name; // "/lib/libQt6Core.so.6"
    fs::path source;
};

// The manifest the packing step wrote: every file Setup carries.
std::vector<Carried> carriedFiles() {
    // Each line is split on tabs; only five-field lines beginning with "file" are kept. For
    // example "file\tz\t128\t/payload.txt\t<path>" gives flags "z", name "/payload.txt", source
    // <path>; a line such as "clibrary\t99.1" is skipped. A missing manifest gives an empty list.
    std::vector<Carried> files;
    std::ifstream in(kManifest);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() == 5 && f[0] == "file")
            files.push_back({f[1], f[3], f[4]});
    }
    return files;
}

// Each test gets a fresh TempHome. Members are initialised in declaration order, so home_ must
// stay declared before parent_, folder_ and menu_, which are built from it.
class SetupProcessTest : public ::testing::Test {
protected:
    // The parent folder is made beforehand because an unattended install into a parent that does
    // not exist fails with status 2.
    void SetUp() override {
        ASSERT_TRUE(fs::is_regular_file(kBin / "Setup"));
        fs::create_directories(parent_);
    }

    // emplace does not replace existing keys, so a QM_SETUP_UNATTENDED passed by the caller
    // overrides the default parent_.
    ProcessRun runInstall(std::map<std::string, std::string> env = {}, const fs::path& setup = {},
                          std::optional<uid_t> asUser = std::nullopt) {
        env.emplace("QM_SETUP_UNATTENDED", parent_.string());
        env.emplace("QM_SETUP_NO_LAUNCH", "1");
        return runProgram(setup.empty() ? kBin / "Setup" : setup, env, home_.path(), asUser);
    }
    // The answer to the uninstaller's question goes through QM_UNINSTALL_ANSWER; by default the
    // uninstaller installed in folder_ is run.
    ProcessRun uninstall(const std::string& answer, const fs::path& program = {}) {
        return runProgram(program.empty() ? folder_ / "Uninstall_Quorva Mail" : program,
                          {{"QM_UNINSTALL_ANSWER", answer}}, home_.path());
    }
    // The install record is a folder with one file per value under uninstallKey().
    std::string recordValue(const char* name) { return readFile(home_.uninstallKey() / name); }

    TempHome home_;
    fs::path parent_ = home_.path() / "apps";
    fs::path folder_ = parent_ / "Quorva Mail";
    fs::path menu_ = home_.programs() / "Quorva Mail";
};

TEST_F(SetupProcessTest, InstallsEveryFileByteForByteAndASecondInstallDuplicatesNothing) {
    // Language 1 is what yazik.txt is later expected to hold, as the four bytes 1, 0, 0, 0.
    const ProcessRun run = runInstall({{"QM_SETUP_LANGUAGE", "1"}});
    ASSERT_EQ(run.status, 0) << run.output;

    // Every carried file but the wizard's own, byte for byte as the packing step laid it out;
    // the programs and the libraries they need among them.
    const std::vector<Carried> carried = carriedFiles();
    int installed = 0;
    for (const Carried& file : carried) {
        // Names start with "/", which is dropped so the path joins under folder_:
        // "/lib/libQt6Core.so.6" becomes folder_/lib/libQt6Core.so.6. Left absolute, operator/
        // would discard folder_.
        const fs::path target = folder_ / file.name.substr(1);
        // Files whose flags contain 'o' must not be installed at all.
        if (file.flags.find('o') != std::string::npos) {
            EXPECT_FALSE(fs::exists(target)) << file.name;
            continue;
        }
        ++installed;
        const std::string bytes = readFile(target);
        EXPECT_FALSE(bytes.empty()) << file.name;
        // EXPECT_TRUE on the comparison keeps a mismatch from printing whole binaries.
        EXPECT_TRUE(bytes == readFile(file.source)) << file.name << " differs from " << file.source;
        // symlink_status, so a link to a regular file does not pass as one.
        EXPECT_EQ(fs::is_regular_file(fs::symlink_status(target)), true) << file.name;
    }
    // These names must be in the manifest, so the loop above cannot pass on a manifest that lost
    // them.
    for (const char* name : {"/Quorva Mail", "/Uninstall_Quorva Mail", "/budilnik.wav",
                             "/lib/libssl.so.3", "/lib/libQt6Core.so.6", "/lib/libgmime-3.0.so.0",
                             "/plugins/platforms/libqxcb.so", "/qt.conf"})
        EXPECT_TRUE(std::any_of(carried.begin(), carried.end(), [&](const Carried& f) {
            return f.name == name;
        })) << name;
    // Also guards against a nearly empty manifest making the loop pass with little checked.
    EXPECT_GT(installed, 50);
    EXPECT_EQ(readFile(folder_ / "yazik.txt"), std::string("\1\0\0\0", 4));
    // The path contains a space, so the recorded command is quoted.
    EXPECT_EQ(recordValue("UninstallString"),
              "\"" + (folder_ / "Uninstall_Quorva Mail").string() + "\"");
    EXPECT_EQ(recordValue("DisplayName"), "Quorva Mail");
    EXPECT_EQ(recordValue("Nazva_Papki"), "Quorva Mail");
    for (const char* link :
         {"Quorva Mail.desktop", "Uninstall Quorva Mail.desktop", "Help Quorva Mail.desktop"})
        EXPECT_TRUE(fs::is_regular_file(menu_ / link)) << link;
    EXPECT_TRUE(fs::is_regular_file(home_.desktop() / "Quorva Mail.desktop"));
    // The notifier is started in its folder; the maker's page is the finish page.
    EXPECT_NE(run.output.find("start " + (folder_ / "Quorva Mail").string() + " in " +
                              folder_.string() + "/\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("index.php?id=14&spm=10"), std::string::npos) << run.output;

    // Again over it, with the notifier's state file beside: the same files, links and values.
    writeFile(folder_ / "Posl.kvd", "state of the notifier");
    // Taken after Posl.kvd is written, so the second install must leave that file untouched as
    // well as everything else.
    const auto before = snapshot(home_.path());
    ASSERT_EQ(runInstall({{"QM_SETUP_LANGUAGE", "1"}}).status, 0);
    EXPECT_EQ(snapshot(home_.path()), before);
}

TEST_F(SetupProcessTest, WithBothShortcutChoicesOffItStillRegisters) {
    // All three choices off: no menu folder, no desktop folder and no start line in the output,
    // yet the record values are written.
    const ProcessRun run =
        runInstall({{"QM_SETUP_MENU", "0"}, {"QM_SETUP_DESKTOP", "0"}, {"QM_SETUP_START", "0"}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(recordValue("DisplayName"), "Quorva Mail");
    EXPECT_EQ(recordValue("Nazva_Papki"), "Quorva Mail");
    EXPECT_FALSE(recordValue("UninstallString").empty());
    EXPECT_FALSE(fs::exists(menu_));
    EXPECT_FALSE(fs::exists(home_.desktop()));
    EXPECT_TRUE(fs::is_regular_file(folder_ / "Quorva Mail"));
    EXPECT_EQ(run.output.find("start "), std::string::npos);
}

TEST_F(SetupProcessTest, ATruncatedOrAlteredSetupRefusesAndChangesNothing) {
    const std::string packed = readFile(kBin / "Setup");
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(packed.data()), packed.size());
    std::uint64_t offset = 0;
    std::size_t tableAt = 0;
    setup::PayloadTable table;
    // findBlocks gives candidate positions; the last one whose table reads as packed is kept,
    // together with its data offset.
    for (const std::size_t at : setup::findBlocks(bytes))
        if (const auto r = setup::readPayloadTable(bytes.subspan(at)); r.table.packed) {
            offset = r.table.dataOffset;
            tableAt = at;
            table = r.table;
        }
    // A zero offset means no packed table was found, and the damaged copies below would be
    // meaningless.
    ASSERT_GT(offset, 0u);

    std::string altered = packed;
    // Flips the lowest bit of the middle payload byte: with size 1000 and offset 200 that is byte
    // 600.
    altered[offset + (packed.size() - offset) / 2] ^= 0x01;
    // Bytes moved from the count of one of the two programs to the other's: the same length in
    // all, so only a hash over the table can tell. Chunk sizes are powers of two.
    const std::vector<setup::PayloadEntry>& entries = table.entries;
    ASSERT_GE(entries.size(), 2u);
    // from is the entry with the larger chunk. With chunk sizes that are powers of two the larger
    // is a multiple of the smaller: taking one 65536-byte chunk from from and adding 65536 / 16384
    // = 4 to to keeps the total length unchanged.
    const std::size_t from = entries[0].chunk >= entries[1].chunk ? 0 : 1;
    const std::size_t to = 1 - from;
    std::string moved = packed;
    // Writes a count as four bytes, lowest byte first, at tableAt + 128 + entry * 128 + 116; entry
    // 1 lands at tableAt + 372. Only the copy moved is changed.
    const auto putCount = [&](std::size_t entry, std::uint32_t count) {
        for (std::size_t i = 0; i < 4; ++i)
            moved[tableAt + 128 + entry * 128 + 116 + i] = static_cast<char>(count >> (8 * i));
    };
    putCount(from, entries[from].count - 1);
    putCount(to, entries[to].count + entries[from].chunk / entries[to].chunk);
    const std::pair<const char*, std::string> damaged[] = {
        {"last byte cut", packed.substr(0, packed.size() - 1)},
        {"half the payload cut", packed.substr(0, offset + (packed.size() - offset) / 2)},
        {"one payload byte altered", altered},
        {"a chunk count moved between two table entries", moved},
    };
    // The copies folder is made before the snapshot, and each copy is removed after its run, so
    // the home must compare equal to the snapshot after every case.
    const fs::path copies = home_.path() / "copies";
    fs::create_directories(copies);
    const auto before = snapshot(home_.path());
    for (const auto& [name, content] : damaged) {
        const fs::path setup = copies / "Setup";
        writeFile(setup, content);
        // writeFile does not make the copy executable; this does.
        fs::permissions(setup, fs::perms::owner_all);
        const ProcessRun run = runInstall({}, setup);
        EXPECT_NE(run.status, 0) << name;
        fs::remove(setup);
        EXPECT_EQ(snapshot(home_.path()), before) << name << ": " << run.output;
    }
}

TEST_F(SetupProcessTest, ALinkAsTheFolderOrItsParentIsRefusedAndNothingIsWritten) {
    const fs::path documents = home_.path() / "Documents";
    fs::create_directories(documents);
    writeFile(documents / "letter.txt", "the user's own");
    // folder_ is made a link to Documents, and docs is a second link to it; in both cases an
    // install would land among the user's files.
    fs::create_directory_symlink(documents, folder_);
    fs::create_directory_symlink(documents, home_.path() / "docs");
    const std::pair<const char*, fs::path> cases[] = {
        {"the folder is a link", parent_},
        {"its parent is a link", home_.path() / "docs"},
    };
    const auto before = snapshot(home_.path());
    for (const auto& [name, parent] : cases) {
        // Overrides the default parent: the first case gives parent_, whose Quorva Mail entry is
        // the link, the second gives the linked docs itself.
        const ProcessRun run = runInstall({{"QM_SETUP_UNATTENDED", parent.string()}});
        EXPECT_NE(run.status, 0) << name;
        EXPECT_NE(run.output.find("Не удалось установить Quorva Mail: "), std::string::npos)
            << name << ": " << run.output;
        EXPECT_NE(run.output.find("символической ссылкой"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("start "), std::string::npos) << run.output;
        // Not in the link's target, not in the install record, the menu or on the desktop.
        EXPECT_EQ(snapshot(home_.path()), before) << name;
    }
}

TEST_F(SetupProcessTest, LinksInAnEarlierFolderAreReplacedNotWrittenThrough) {
    const fs::path outside = home_.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(folder_);
    fs::create_directories(folder_ / "lib");
    // Every file an install writes here is first a link into outside, lib ones included.
    const char* names[] = {"Quorva Mail",        "Uninstall_Quorva Mail", "QuorvaMail_help.html",
                           "QuorvaMail_rus.lng", "prishol_mail.wav",      "lib/libcrypto.so.3",
                           "lib/libssl.so.3",    "budilnik.wav",          "yazik.txt"};
    // Where the first version put the OpenSSL libraries: taken away, as links, not followed.
    const char* former[] = {"libcrypto.so.3", "libssl.so.3"};
    for (const char* name : names) {
        // Targets are named by the last component only, so lib/libcrypto.so.3 points at
        // outside/libcrypto.so.3.
        writeFile(outside / fs::path(name).filename(), std::string("keep ") + name);
        fs::create_symlink(outside / fs::path(name).filename(), folder_ / name);
    }
    // The top-level links point at the same outside files as the lib links, so writing through
    // either would change them.
    for (const char* name : former)
        fs::create_symlink(outside / name, folder_ / name);
    const auto outsideBefore = snapshot(outside);

    const ProcessRun run = runInstall({{"QM_SETUP_LANGUAGE", "2"}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(snapshot(outside), outsideBefore);
    // Each link must have been replaced by a regular file, not followed.
    for (const char* name : names)
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder_ / name))) << name;
    for (const char* name : former)
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / name))) << name;
    // The sound comes from kBin, not from the "keep budilnik.wav" text the link led to.
    EXPECT_EQ(readFile(folder_ / "budilnik.wav"), readFile(kBin / "budilnik.wav"));
    EXPECT_EQ(readFile(folder_ / "yazik.txt"), std::string("\2\0\0\0", 4));
}

TEST_F(SetupProcessTest, AFolderThatCannotBeMadeFailsAndLeavesNothingRegistered) {
    // A parent the user who runs Setup cannot write to. Root passes over permission bits, so a
    // test run as root runs Setup as an unprivileged user, in a home handed over to that user.
    constexpr uid_t kNobody = 65534;
    // Root passes over permission bits, so the read-only case only works when Setup runs as
    // another user.
    const bool root = ::geteuid() == 0;
    const auto readOnlyParent = [&] {
        if (root) {
            // lchown changes the owner of links themselves, not of what they point at, across the
            // whole home.
            if (::lchown(home_.path().c_str(), kNobody, kNobody) != 0)
                ADD_FAILURE() << "cannot hand over " << home_.path();
            for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
                if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
                    ADD_FAILURE() << "cannot hand over " << entry.path();
        }
        // r-x for everyone: the parent can be listed and entered but nothing can be created in it.
        fs::permissions(parent_, fs::perms::owner_read | fs::perms::owner_exec |
                                     fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<uid_t> asUser;
    };
    // Cases run in order and share the home: the file placed in the first case is removed at the
    // end of its loop pass before the parent is made read-only.
    const Case cases[] = {
        {"a file stands where the folder belongs", [&] { writeFile(folder_, "in the way"); }, {}},
        {"the parent is read-only", readOnlyParent,
         root ? std::optional<uid_t>(kNobody) : std::nullopt},
    };
    for (const Case& c : cases) {
        c.arrange();
        // Taken after arranging, so only Setup's own changes are compared.
        const auto before = snapshot(home_.path());
        const ProcessRun run = runInstall({}, {}, c.asUser);
        EXPECT_EQ(run.status, 2) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find("Не удалось установить Quorva Mail: "), std::string::npos)
            << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(folder_.string()), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("start "), std::string::npos) << run.output;
        // Failing before the folder exists must leave no record, menu folder or desktop folder
        // behind.
        EXPECT_FALSE(fs::exists(home_.uninstallKey())) << c.name;
        EXPECT_FALSE(fs::exists(menu_)) << c.name;
        EXPECT_FALSE(fs::exists(home_.desktop())) << c.name;
        EXPECT_EQ(snapshot(home_.path()), before) << c.name;
        fs::remove(folder_);
    }
}

TEST_F(SetupProcessTest, UninstallRemovesLinksKeyAndFolderButNotWhatALinkPointsAt) {
    ASSERT_EQ(runInstall().status, 0);
    // What the notifier and the user add later, and links leading out of the folder.
    writeFile(folder_ / "Posl.kvd", "state");
    fs::create_directories(folder_ / "langs");
    writeFile(folder_ / "langs/QuorvaMail_eng.lng", "lines");
    const fs::path outside = home_.path() / "outside";
    fs::create_directories(outside / "dir");
    writeFile(outside / "file.txt", "keep me");
    writeFile(outside / "dir/inner.txt", "keep me too");
    fs::create_symlink(outside / "file.txt", folder_ / "link_to_file");
    fs::create_symlink(outside / "dir", folder_ / "link_to_dir");
    writeFile(home_.programs() / "other.desktop", "another program");
    const auto outsideBefore = snapshot(outside);

    // No: nothing changes.
    const auto before = snapshot(home_.path());
    // The answer no must exit 0 and change nothing, not even the files added above.
    EXPECT_EQ(uninstall("no").status, 0);
    EXPECT_EQ(snapshot(home_.path()), before);

    const ProcessRun run = uninstall("yes");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(menu_));
    EXPECT_FALSE(fs::exists(home_.desktop() / "Quorva Mail.desktop"));
    EXPECT_FALSE(fs::exists(home_.uninstallKey()));
    // symlink_status, so a leftover dangling link at folder_ would also count as still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_))); // its own file and the folder too
    EXPECT_TRUE(fs::exists(parent_));
    EXPECT_EQ(readFile(home_.programs() / "other.desktop"), "another program");
    // The links into outside are removed, but their targets and the linked folder's contents are
    // not.
    EXPECT_EQ(snapshot(outside), outsideBefore);
}

TEST_F(SetupProcessTest, UninstallWithNoStartMenuFolderNameKeepsTheProgramsFolder) {
    ASSERT_EQ(runInstall({{"QM_SETUP_MENU", "0"}}).status, 0);
    // An empty folder name in the record; the empty programs folder checks that the uninstaller
    // then removes no folder from the menu root.
    writeFile(home_.uninstallKey() / "Nazva_Papki", "");
    fs::create_directories(home_.programs()); // empty: removing it would succeed
    const ProcessRun run = uninstall("yes");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_directory(home_.programs()));
    EXPECT_FALSE(fs::exists(home_.uninstallKey()));
    EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(SetupProcessTest, AnUninstallerOutsideTheInstallFolderRemovesNoFolder) {
    ASSERT_EQ(runInstall().status, 0);
    // A copy elsewhere, even beside a file of the notifier's name.
    const fs::path elsewhere = home_.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // A copy of the uninstaller with the notifier and libraries beside it; status 3 and its
    // message are expected, and neither folder may change.
    fs::copy_file(folder_ / "Uninstall_Quorva Mail", elsewhere / "Uninstall_Quorva Mail");
    fs::copy(folder_ / "lib", elsewhere / "lib", fs::copy_options::recursive);
    fs::copy_file(folder_ / "Quorva Mail", elsewhere / "Quorva Mail");
    writeFile(elsewhere / "letters.txt", "the user's own");
    const auto elsewhereBefore = snapshot(elsewhere);
    const auto folderBefore = snapshot(folder_);

    const ProcessRun run = uninstall("yes", elsewhere / "Uninstall_Quorva Mail");
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("не является папкой установки"), std::string::npos) << run.output;
    EXPECT_EQ(snapshot(elsewhere), elsewhereBefore);
    EXPECT_EQ(snapshot(folder_), folderBefore);
}

TEST_F(SetupProcessTest, TheInstallFolderWithoutItsNotifierIsKept) {
    ASSERT_EQ(runInstall().status, 0);
    // Without the notifier the folder is refused with status 3 and kept, yet the record is still
    // removed.
    fs::remove(folder_ / "Quorva Mail");
    const auto before = snapshot(folder_);
    EXPECT_EQ(uninstall("yes").status, 3);
    EXPECT_EQ(snapshot(folder_), before);
    EXPECT_FALSE(fs::exists(home_.uninstallKey()));
}

// Unattended, the parent given is the one installed into, on whatever volume; one that does not
// exist fails with status 2 and nothing is installed anywhere else.
TEST_F(SetupProcessTest, UnattendedTheGivenParentOrNone) {
    // mkdtemp fills the pattern in place, so it then names the made folder.
    char pattern[] = "/dev/shm/qm-setup-parent-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !::mkdtemp(pattern))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const fs::path other = pattern;
    // Recorded first so the later check only asks that the failing run made no folder at the
    // filesystem root.
    const bool rootHadOne = fs::exists("/Quorva Mail");
    const ProcessRun run = runInstall({{"QM_SETUP_UNATTENDED", other.string()}});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_regular_file(other / "Quorva Mail/Quorva Mail")) << run.output;
    EXPECT_EQ(recordValue("UninstallString"),
              "\"" + (other / "Quorva Mail/Uninstall_Quorva Mail").string() + "\"");
    // Removing the folder turns the same parent into a missing one for the second run.
    fs::remove_all(other);

    const auto before = snapshot(home_.path());
    const ProcessRun missing = runInstall({{"QM_SETUP_UNATTENDED", other.string()}});
    EXPECT_EQ(missing.status, 2) << missing.output;
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(fs::exists("/Quorva Mail"), rootHadOne);
    EXPECT_EQ(snapshot(home_.path()), before);
}

// A Setup whose programs would need a newer C library than this system's says so in plain words
// and writes nothing. Packed by the real packing tool around the real launcher.
TEST_F(SetupProcessTest, ACLibraryOlderThanTheProgramsNeedIsNamedNotALoaderError) {
    const fs::path work = home_.path() / "pack";
    fs::create_directories(work);
    writeFile(work / "payload.txt", "a file to carry");
    // Asks for C library 99.1 and carries one file under flags "z".
    writeFile(work / "manifest", "clibrary\t99.1\nfile\tz\t128\t/payload.txt\t" +
                                     (work / "payload.txt").string() + "\n");
    // Packs the launcher into work/Setup with the manifest at compression level 1.
    const ProcessRun pack =
        runProgram(kBin / "qm-pack", {{"QM_PACK_LEVEL", "1"}}, home_.path(), std::nullopt,
                   {(kStripped / "Setup.launcher").string(), (work / "Setup").string(),
                    (work / "manifest").string()});
    ASSERT_EQ(pack.status, 0) << pack.output;
    const auto before = snapshot(home_.path());
    const ProcessRun run = runInstall({}, work / "Setup");
    // Status 1 with a message naming the required version, and no loader error text.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Quorva Mail needs the GNU C library 99.1 or newer, and this system "
                              "has 2."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("error while loading"), std::string::npos) << run.output;
    EXPECT_EQ(snapshot(home_.path()), before);
}

} // namespace
} // namespace qm::test
