#include "platform/data_protection.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

class DataProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qm-dp-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override { fs::remove_all(root_); }

    static std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

    fs::path root_;
};

TEST_F(DataProtectionTest, RoundTripAndKeyKeptAcrossInstances) {
    const fs::path folder = root_ / "a" / "QuorvaMail";
    for (const auto& plain : {Bytes(""), Bytes("x"), Bytes("пароль with \0 inside")}) {
        std::optional<std::vector<std::uint8_t>> blob;
        {
            DataProtection dp(folder, false);
            blob = dp.Protect(plain);
            ASSERT_TRUE(blob);
            EXPECT_EQ(blob->size(), 1 + 12 + plain.size() + 16);
            EXPECT_EQ(dp.Unprotect(*blob), plain);
        }
        DataProtection again(folder, false); // reads the key file the first one made
        EXPECT_EQ(again.Unprotect(*blob), plain);
    }
}

TEST_F(DataProtectionTest, TwoProtectionsOfOneValueDiffer) {
    DataProtection dp(root_, false);
    EXPECT_NE(dp.Protect(Bytes("secret")), dp.Protect(Bytes("secret")));
}

TEST_F(DataProtectionTest, AnotherUsersKeyCannotOpen) {
    DataProtection mine(root_ / "mine", false);
    DataProtection theirs(root_ / "theirs", false);
    const auto blob = mine.Protect(Bytes("secret"));
    ASSERT_TRUE(blob);
    EXPECT_EQ(theirs.Unprotect(*blob), std::nullopt);
}

TEST_F(DataProtectionTest, DamagedBlobsAreRefused) {
    DataProtection dp(root_, false);
    const auto blob = *dp.Protect(Bytes("secret"));
    struct Row {
        const char* name;
        std::vector<std::uint8_t> blob;
    };
    auto flipped = [&](std::size_t at) {
        auto b = blob;
        b[at] ^= 0x01;
        return b;
    };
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
        EXPECT_EQ(dp.Unprotect(r.blob), std::nullopt) << r.name;
    EXPECT_EQ(dp.Unprotect(blob), Bytes("secret")); // the original still opens
}

TEST_F(DataProtectionTest, KeyFileAndFolderAreTheUsersAlone) {
    const fs::path folder = root_ / "QuorvaMail";
    const mode_t old = ::umask(0);
    DataProtection dp(folder, false);
    const bool made = dp.Protect(Bytes("x")).has_value();
    ::umask(old);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(::stat((folder / DataProtection::kKeyFileName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file left beside the key";
}

TEST_F(DataProtectionTest, DamagedKeyFileIsNeitherUsedNorReplaced) {
    const fs::path key = root_ / DataProtection::kKeyFileName;
    std::ofstream(key) << "short";
    DataProtection dp(root_, false);
    EXPECT_EQ(dp.Protect(Bytes("x")), std::nullopt);
    EXPECT_EQ(fs::file_size(key), 5u);
}

TEST_F(DataProtectionTest, UnusableKeyFolderGivesNoBlob) {
    std::ofstream(root_ / "file") << "not a folder";
    DataProtection dp(root_ / "file" / "QuorvaMail", false);
    EXPECT_EQ(dp.Protect(Bytes("x")), std::nullopt);
    EXPECT_EQ(dp.Unprotect(std::vector<std::uint8_t>(40, 1)), std::nullopt);
}

} // namespace
} // namespace qm::platform
