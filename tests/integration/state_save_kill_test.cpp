// A notifier killed in the middle of saving its state: the state file on disk must always be
// either the one before or the one being written, never a damaged mix.
#include "notifier/core/state_file.h"
#include "platform/data_protection.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qm::core {
namespace {

namespace fs = std::filesystem;

void fill(SharedState& state, int accounts, std::u16string sound) {
    state.options.mailSoundFile = std::move(sound);
    for (int i = 0; i < accounts; ++i) {
        auto account = std::make_unique<Account>();
        account->login = u"user" + std::u16string(1, char16_t(u'a' + i % 26));
        account->domain = u"example.org";
        account->password = u"secret";
        account->imapHost = u"imap.example.org";
        state.accounts.push_back(std::move(account));
    }
}

TEST(StateSaveKill, TheFileIsAlwaysTheOldOrTheNewOne) {
    char pattern[] = "/tmp/qm-kill-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    platform::DataProtection protection((dir / "keys").string(), false);
    const fs::path file = dir / kStateFileName;

    SharedState small, large;
    fill(small, 3, u"small.wav");
    fill(large, 60, u"large.wav");
    ASSERT_EQ(saveStateFile(small, file, protection).status, SaveResult::Status::Saved);

    // Kills land anywhere from the first save's start to a few saves later, however slow a save
    // is on this build.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(saveStateFile(large, file, protection).status, SaveResult::Status::Saved);
    ASSERT_EQ(saveStateFile(small, file, protection).status, SaveResult::Status::Saved);
    const auto twoSaves = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261215);
    std::uniform_int_distribution<long> delayUs(0, 3 * twoSaves.count());
    int sawSmall = 0, sawLarge = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the two states in turn until it is killed.
            for (bool big = true;; big = !big)
                saveStateFile(big ? large : small, file, protection);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        StateFileImage read = readStateFileImage(file);
        ASSERT_EQ(read.outcome, LoadOutcome::Loaded) << "round " << round;
        StateImage image;
        ASSERT_EQ(readStateImage(read.image, image).status, ImageReading::Status::Complete)
            << "round " << round;
        if (image.options.mailSoundFile == u"small.wav") {
            EXPECT_EQ(image.accounts.size(), 3u) << "round " << round;
            ++sawSmall;
        } else {
            EXPECT_EQ(image.options.mailSoundFile, u"large.wav") << "round " << round;
            EXPECT_EQ(image.accounts.size(), 60u) << "round " << round;
            ++sawLarge;
        }
    }
    // Both outcomes happened, so the kills did land in the middle of the saving.
    EXPECT_GT(sawSmall, 0);
    EXPECT_GT(sawLarge, 0);

    // What the cut-short saves left beside it goes at the next start; the state file stays.
    sweepUnfinishedSaves(file, std::chrono::seconds(0));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_TRUE(entry.path() == file || entry.path().filename() == "keys") << entry.path();
    EXPECT_EQ(readStateFileImage(file).outcome, LoadOutcome::Loaded);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

} // namespace
} // namespace qm::core
