/*
 * Tests DataProtection, which seals byte strings with a key file kept in a key folder, and tests
 * userDataDir. Each fixture test works in a fresh mkdtemp folder that is removed afterwards. The
 * tests fix the blob layout: one version byte, a 12-byte nonce, the ciphertext and a 16-byte tag.
 * They also require that a key made by one instance opens blobs for the next, that damaged blobs
 * or key files give nullopt, and that a key or folder others can reach or own is refused and left
 * exactly as it was.
 */
#include "platform/data_protection.h"
#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qm-dp-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the buffer it is given, which is why the template is
        // a writable string whose data is passed.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

    fs::path root_;
};

TEST_F(DataProtectionTest, RoundTripAndKeyKeptAcrossInstances) {
    const fs::path folder = root_ / "a" / "QuorvaMail";
    for (const auto& plain : {bytesOf(""), bytesOf("x"), bytesOf("пароль with \0 inside")}) {
        std::optional<std::vector<std::uint8_t>> blob;
        {
            DataProtection dp(folder, false);
            blob = dp.protect(plain);
            ASSERT_TRUE(blob);
            // Overhead is 1 + 12 + 16 = 29 bytes, so "x" gives a 30-byte blob: the ciphertext is
            // as long as the plaintext.
            EXPECT_EQ(blob->size(), 1 + 12 + plain.size() + 16);
            EXPECT_EQ(dp.unprotect(*blob), plain);
        }
        // This instance is created after the first has gone out of scope, so it can open the blob
        // only with the key it reads from the file.
        DataProtection again(folder, false); // reads the key file the first one made
        EXPECT_EQ(again.unprotect(*blob), plain);
    }
}

TEST_F(DataProtectionTest, TwoProtectionsOfOneValueDiffer) {
    DataProtection dp(root_, false);
    // Equal plaintexts must give different blobs, so protect cannot be deterministic.
    EXPECT_NE(dp.protect(bytesOf("secret")), dp.protect(bytesOf("secret")));
}

TEST_F(DataProtectionTest, AnotherUsersKeyCannotOpen) {
    DataProtection mine(root_ / "mine", false);
    // Two folders mean two separate keys, and the other key must not open the blob.
    DataProtection theirs(root_ / "theirs", false);
    const auto blob = mine.protect(bytesOf("secret"));
    ASSERT_TRUE(blob);
    EXPECT_EQ(theirs.unprotect(*blob), std::nullopt);
}

TEST_F(DataProtectionTest, DamagedBlobsAreRefused) {
    DataProtection dp(root_, false);
    const auto blob = *dp.protect(bytesOf("secret"));
    struct Row {
        const char* name;
        std::vector<std::uint8_t> blob;
    };
    auto flipped = [&](std::size_t at) {
        auto b = blob;
        // Flips the lowest bit of one byte in a copy, so blob itself stays whole for the final
        // check.
        b[at] ^= 0x01;
        return b;
    };
    // 28 bytes is one short of the 29 that version, nonce and tag need. Index 5 lies in the nonce
    // (bytes 1 to 12), and 1 + 12 + 2 lies in the six-byte ciphertext of "secret".
    const Row rows[] = {
        {"empty", {}},
        {"version only", {blob.begin(), blob.begin() + 1}},
        {"shorter than nonce and tag", {blob.begin(), blob.begin() + 28}},
        {"tag cut", {blob.begin(), blob.end() - 1}},
        {"unknown version", flipped(0)},
        {"nonce changed", flipped(5)},
        {"ciphertext changed", flipped(1 + 12 + 2)},
        {"tag changed", flipped(blob.size() - 1)},
    };
    for (const auto& r : rows)
        EXPECT_EQ(dp.unprotect(r.blob), std::nullopt) << r.name;
    EXPECT_EQ(dp.unprotect(blob), bytesOf("secret")); // the original still opens
}

TEST_F(DataProtectionTest, KeyFileAndFolderAreTheUsersAlone) {
    const fs::path folder = root_ / "QuorvaMail";
    // With umask 0 there is no process mask, so the 0600 and 0700 seen later must come from the
    // modes DataProtection sets, not from a strict default.
    const mode_t old = ::umask(0);
    DataProtection dp(folder, false);
    const bool made = dp.protect(bytesOf("x")).has_value();
    ::umask(old);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(::stat((folder / DataProtection::kKeyFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The key file holds 32 bytes.
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file left beside the key";
}

TEST_F(DataProtectionTest, DamagedKeyFileIsNeitherUsedNorReplaced) {
    const fs::path key = root_ / DataProtection::kKeyFileName;
    // A 5-byte file cannot be a 32-byte key; protect must fail, and the size staying 5 shows the
    // file was not overwritten.
    std::ofstream(key) << "short";
    DataProtection dp(root_, false);
    EXPECT_EQ(dp.protect(bytesOf("x")), std::nullopt);
    EXPECT_EQ(fs::file_size(key), 5u);
}

TEST_F(DataProtectionTest, UnusableKeyFolderGivesNoBlob) {
    // A plain file stands where the key folder's parent should be, so the folder cannot be made;
    // both directions must give nullopt.
    std::ofstream(root_ / "file") << "not a folder";
    DataProtection dp(root_ / "file" / "QuorvaMail", false);
    EXPECT_EQ(dp.protect(bytesOf("x")), std::nullopt);
    EXPECT_EQ(dp.unprotect(std::vector<std::uint8_t>(40, 1)), std::nullopt);
}

// Reads a whole file as bytes, so the key can be compared before and after a refusal.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A key that others could read, write or have planted is refused: no blob, no opening of what
// it protected, and the file stays exactly as it was (neither repaired nor replaced).
TEST_F(DataProtectionTest, KeyThatIsNotTheUsersAloneIsRefused) {
    // A uid_t of -1 passed to lchown leaves that owner unchanged, so kSelf keeps the current user
    // and group, and kOther gives the file to a different id.
    constexpr uid_t kSelf = static_cast<uid_t>(-1);
    constexpr uid_t kOther = 4242;
    struct Row {
        const char* name;
        mode_t folderMode, fileMode;
        uid_t folderOwner, fileOwner;
    };
    const Row rows[] = {
        {"key file open to everyone", 0700, 0644, kSelf, kSelf},
        {"key file readable by the group", 0700, 0640, kSelf, kSelf},
        {"key folder open to others", 0755, 0600, kSelf, kSelf},
        {"key folder writable by the group", 0770, 0600, kSelf, kSelf},
        {"key file of another user", 0700, 0600, kSelf, kOther},
        {"key folder of another user", 0700, 0600, kOther, kSelf},
    };
    int i = 0;
    for (const Row& r : rows) {
        // Without root, rows that change an owner are recorded as failures rather than skipped, so
        // such a run cannot pass quietly.
        if ((r.folderOwner != kSelf || r.fileOwner != kSelf) && ::geteuid() != 0) {
            ADD_FAILURE() << r.name << ": giving a file to another user needs root";
            continue;
        }
        // Each row gets its own numbered folder, so the key of one row does not affect the next.
        const fs::path folder = root_ / std::to_string(++i);
        const fs::path key = folder / DataProtection::kKeyFileName;
        std::optional<std::vector<std::uint8_t>> blob;
        {
            // The key is made with the class's own modes first, and only then loosened or given
            // away below.
            DataProtection maker(folder, false);
            blob = maker.protect(bytesOf("secret"));
        }
        ASSERT_TRUE(blob) << r.name;
        const std::string before = contents(key);
        ASSERT_EQ(::chmod(folder.c_str(), r.folderMode), 0);
        ASSERT_EQ(::chmod(key.c_str(), r.fileMode), 0);
        // lchown changes the entry itself without following a symbolic link.
        ASSERT_EQ(::lchown(folder.c_str(), r.folderOwner, kSelf), 0);
        ASSERT_EQ(::lchown(key.c_str(), r.fileOwner, kSelf), 0);

        // A new instance must read the changed key and refuse it both for sealing and for opening.
        DataProtection dp(folder, false);
        EXPECT_EQ(dp.protect(bytesOf("x")), std::nullopt) << r.name;
        EXPECT_EQ(dp.unprotect(*blob), std::nullopt) << r.name;
        struct stat st {};
        ASSERT_EQ(::stat(key.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, r.fileMode) << r.name << ": not repaired";
        EXPECT_EQ(contents(key), before) << r.name << ": not replaced";
    }
}

// The same for a user who is not root: another user's key file, readable by all, in a key
// folder that is the user's own is not taken; the user's own key in the same place is.
TEST_F(DataProtectionTest, UserIsRefusedAnotherUsersReadableKey) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to another user needs root";
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Mode 0711 lets the switched user pass through root_ to the folders inside, but not list it.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0); // the user may pass through, not look
    const fs::path planted = root_ / "planted";
    {
        DataProtection root(planted, false);
        ASSERT_TRUE(root.protect(bytesOf("x"))); // root's key file, root's folder
    }
    ASSERT_EQ(::chmod((planted / DataProtection::kKeyFileName).c_str(), 0644), 0);
    // The folder now belongs to nobody, while the key stays root's and readable by all at 0644.
    ASSERT_EQ(::chown(planted.c_str(), uid, gid), 0); // the folder is the user's, the key not
    const fs::path own = root_ / "own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), uid, gid), 0);

    // The user switch happens in a child, so the test process keeps root; the child reports only
    // through its exit code.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set first, because once setresuid gives up root, setresgid is no longer
        // allowed.
        if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(10);
        DataProtection theirs(planted, false);
        if (theirs.protect(bytesOf("x")))
            ::_exit(11); // another user's key taken
        DataProtection mine(own / "QuorvaMail", false);
        ::_exit(mine.protect(bytesOf("x")) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no switch, 11: the planted key taken, 12: no key";
}

TEST_F(DataProtectionTest, KeyOfTheFormerPlaceMovesIntoTheKeyFolder) {
    std::optional<std::vector<std::uint8_t>> blob;
    {
        DataProtection former(root_, false);
        blob = former.protect(bytesOf("secret"));
    }
    ASSERT_TRUE(blob);
    const fs::path folder = root_ / DataProtection::kKeyFolderName;
    // The third argument names the former key location, whose key must be moved into the key
    // folder and still open the old blob.
    DataProtection dp(folder, false, root_);
    EXPECT_EQ(dp.unprotect(*blob), bytesOf("secret"));
    EXPECT_TRUE(fs::exists(folder / DataProtection::kKeyFileName));
    EXPECT_FALSE(fs::exists(root_ / DataProtection::kKeyFileName)) << "one key, in one place";
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(UserDataDir, WithoutHomeTheHomeComesFromThePasswordDatabase) {
    const char* homeWas = std::getenv("HOME");
    const char* xdgWas = std::getenv("XDG_DATA_HOME");
    // The values are copied before unsetenv, since the pointers getenv returned may not survive
    // changes to the environment.
    const std::string home = homeWas ? homeWas : "";
    const std::string xdg = xdgWas ? xdgWas : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    const struct passwd* me = ::getpwuid(::geteuid());
    const fs::path got = userDataDir();
    // The environment is restored before any assertion, so a failing ASSERT cannot leave HOME or
    // XDG_DATA_HOME unset.
    if (homeWas)
        ::setenv("HOME", home.c_str(), 1);
    if (xdgWas)
        ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ASSERT_NE(me, nullptr);
    // With both variables unset, the folder must come from the password database's home as
    // .local/share/QuorvaMail.
    EXPECT_EQ(got, fs::path(me->pw_dir) / ".local/share/QuorvaMail");
}

} // namespace
} // namespace qm::platform
