#include "notifier/core/sound_worker.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::core {
namespace {

using platform::BeepKind;
using namespace std::chrono_literals;

// Stands in for the sound server: records what is played and lets the test decide when a
// playback ends and whether the file could be played.
class Recorder {
public:
    explicit Recorder(bool playable = true, bool holdPlayback = false)
        : playable_(playable), hold_(holdPlayback) {}

    SoundOutput output() {
        SoundOutput out;
        out.playFile = [this](const std::filesystem::path& file) {
            std::unique_lock lock(mutex_);
            files_.push_back(file.string());
            changed_.notify_all();
            changed_.wait(lock, [this] { return !hold_; });
            return playable_;
        };
        out.beep = [this](BeepKind kind) {
            std::lock_guard lock(mutex_);
            beeps_.push_back(kind);
            changed_.notify_all();
        };
        return out;
    }

    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }

    // Waits (bounded) until the workers are gone; false when one is still there.
    static bool workersEnded() {
        for (int i = 0; i < 500 && SoundWorker::runningCount() > 0; ++i)
            std::this_thread::sleep_for(10ms);
        return SoundWorker::runningCount() == 0;
    }

    bool waitForFiles(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return files_.size() >= count; });
    }

    std::vector<std::string> files() {
        std::lock_guard lock(mutex_);
        return files_;
    }
    std::vector<BeepKind> beeps() {
        std::lock_guard lock(mutex_);
        return beeps_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> files_;
    std::vector<BeepKind> beeps_;
    bool playable_;
    bool hold_;
};

TEST(PlayNotificationSound, StandardSoundNeedsNoWorker) {
    Recorder recorder;
    playNotificationSound(true, u"prishol_mail.wav", u"/opt/qm", recorder.output());
    EXPECT_EQ(SoundWorker::runningCount(), 0);
    ASSERT_TRUE(Recorder::workersEnded());
    EXPECT_TRUE(recorder.files().empty());
    EXPECT_EQ(recorder.beeps(), std::vector{BeepKind::Asterisk});
}

TEST(PlayNotificationSound, PlaysTheFileTheSettingNames) {
    struct Row {
        std::u16string_view setting;
        std::string played;
    } rows[] = {
        {u"prishol_mail.wav", "/opt/qm/prishol_mail.wav"},
        {u"/home/u/Звуки/звонок.wav", "/home/u/Звуки/звонок.wav"},
    };
    for (const Row& row : rows) {
        Recorder recorder;
        playNotificationSound(false, row.setting, u"/opt/qm", recorder.output());
        ASSERT_TRUE(Recorder::workersEnded());
        EXPECT_EQ(recorder.files(), std::vector{row.played});
        EXPECT_TRUE(recorder.beeps().empty()) << row.played;
    }
}

TEST(PlayNotificationSound, UnplayableFileGivesTheDefaultSound) {
    for (const std::u16string_view setting : {u"missing.wav", u"", u"   "}) {
        Recorder recorder(false);
        playNotificationSound(false, setting, u"/opt/qm", recorder.output());
        ASSERT_TRUE(Recorder::workersEnded());
        EXPECT_EQ(recorder.files().size(), 1u); // an empty path still goes to a worker
        EXPECT_EQ(recorder.beeps(), std::vector{BeepKind::Default});
    }
}

TEST(SoundWorker, WorkersPlayTogetherAndEndByThemselves) {
    Recorder recorder(true, true);
    SoundWorker::play("/a.wav", recorder.output());
    SoundWorker::play("/b.wav", recorder.output());
    // Both are playing at once: neither waits for the other.
    ASSERT_TRUE(recorder.waitForFiles(2));
    EXPECT_EQ(SoundWorker::runningCount(), 2);
    recorder.release();
    EXPECT_TRUE(Recorder::workersEnded());
}

TEST(SoundWorker, WithTheSystemOutputAMissingFileStillEnds) {
    // No sound server in this test: the file cannot be played and the worker ends anyway.
    SoundWorker::play("/nonexistent/quorva-test.wav");
    EXPECT_TRUE(Recorder::workersEnded());
}

} // namespace
} // namespace qm::core
