// Sounds played for real: a PulseAudio server of the test's own with a null sink, whose monitor
// parec records, stands in for the desktop's sound server.
#include "notifier/core/sound_worker.h"
#include "platform/sound.h"
#include "tests/integration/run_command.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void stop(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Polls a condition until it holds or the time is up. The bounds are generous: a sanitizer
// build on a busy machine is many times slower than a quiet one.
template <typename F>
bool eventually(F condition, std::chrono::seconds bound = 30s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

class SoundServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qm-sound-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        const fs::path socket = dir_ / "native";
        // No rewinds on the null sink: when a sound starts, a sink rewinds to mix it in at
        // once, but its monitor may already have handed the rewound span to parec, and then the
        // start of the sound never reaches the recording. On a busy machine that cut the whole
        // loud head off the short standard sound.
        test::writeWholeFile(dir_ / "server.pa",
                             "load-module module-null-sink sink_name=recorder norewinds=1\n"
                             "set-default-sink recorder\n"
                             "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                 socket.string() + "\n");
        // Everything the server and its clients look for stays in the test's folder.
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        setenv("CANBERRA_DRIVER", "pulse", 1);
        ASSERT_TRUE(test::onPath("pulseaudio")) << "scripts/deps.sh installs pulseaudio";
        startServer();
    }

    // Starts the server and returns once it answers.
    static void startServer() {
        server_ = test::spawnGroup({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                    "-F", (dir_ / "server.pa").string(), "--use-pid-file=no",
                                    "--disable-shm=yes", "--log-target=stderr", "--log-level=info",
                                    "--log-time=1"},
                                   dir_ / "server.log");
        const bool up = eventually([] {
            return test::runCommand({"pactl", "info"}, dir_ / "pactl.log") == 0;
        });
        ASSERT_TRUE(up) << test::readWholeFile(dir_ / "server.log");
    }

    static void TearDownTestSuite() {
        stop(server_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void TearDown() override { stop(recorder_); }

    // Starts recording what the server plays; returns once samples come in.
    void record() {
        recording_ = dir_ / ("recording-" + std::to_string(++takes_) + ".raw");
        readSoFar_ = 0;
        loudest_ = 0;
        // A short latency: the null sink then mixes sounds in as they come, not into a long
        // buffer its monitor has already passed on.
        recorder_ = test::spawnGroup({"parec", "--latency-msec=20", "--raw", "-d",
                                      "recorder.monitor", "--format=s16le", "--rate=22050",
                                      "--channels=1", recording_.string()},
                                     dir_ / "parec.log");
        ASSERT_TRUE(eventually([this] {
            std::error_code e;
            return fs::file_size(recording_, e) > 0 && !e;
        })) << test::readWholeFile(dir_ / "parec.log");
    }

    // The loudest sample recorded so far, of 32768. Reads only what came in since the last call:
    // polled every few milliseconds, rereading the whole recording would load the machine itself.
    int loudest() {
        const std::string raw = test::readWholeFile(recording_);
        for (; readSoFar_ + 1 < raw.size(); readSoFar_ += 2) {
            const auto sample =
                static_cast<std::int16_t>(static_cast<unsigned char>(raw[readSoFar_]) |
                                          (static_cast<unsigned char>(raw[readSoFar_ + 1]) << 8));
            loudest_ = std::max(loudest_, std::abs(static_cast<int>(sample)));
        }
        return loudest_;
    }

    ::testing::AssertionResult somethingWasHeard() {
        if (eventually([this] { return loudest() > 1000; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "nothing was heard within 30 s (loudest sample "
                                             << loudest_ << " of 32768); the server said:\n"
                                             << test::readWholeFile(dir_ / "server.log");
    }

    static inline fs::path dir_;
    static inline pid_t server_ = -1;
    pid_t recorder_ = -1;
    fs::path recording_;
    std::size_t readSoFar_ = 0;
    int loudest_ = 0;
    static inline int takes_ = 0;
};

TEST_F(SoundServer, PlaysTheDefaultSoundsToTheirEnd) {
    for (const char* name : {"prishol_mail.wav", "budilnik.wav"}) {
        SCOPED_TRACE(name);
        record();
        EXPECT_EQ(loudest(), 0); // silence before
        EXPECT_TRUE(platform::playSoundFileSync(fs::path(QM_BIN_DIR) / name));
        EXPECT_TRUE(somethingWasHeard());
        stop(recorder_);
    }
}

TEST_F(SoundServer, TwoFilesPlayAtOnce) {
    record();
    bool first = false;
    bool second = false;
    std::thread a(
        [&] { first = platform::playSoundFileSync(fs::path(QM_BIN_DIR) / "budilnik.wav"); });
    std::thread b(
        [&] { second = platform::playSoundFileSync(fs::path(QM_BIN_DIR) / "prishol_mail.wav"); });
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(somethingWasHeard());
}

TEST_F(SoundServer, FilesThatCannotBePlayed) {
    const fs::path notSound = dir_ / "notes.wav";
    test::writeWholeFile(notSound, "this is no sound at all\n");
    for (const fs::path& file : {fs::path(), dir_ / "missing.wav", notSound, dir_}) {
        SCOPED_TRACE(file.string());
        EXPECT_FALSE(platform::playSoundFileSync(file));
    }
}

TEST_F(SoundServer, AnUnplayableFileGivesTheDefaultSound) {
    record();
    core::playNotificationSound(false, u"missing.wav", dir_.u16string());
    EXPECT_TRUE(eventually([] { return core::SoundWorker::runningCount() == 0; }));
    EXPECT_TRUE(somethingWasHeard());
}

TEST_F(SoundServer, TheStandardSoundIsHeard) {
    record();
    core::playNotificationSound(true, u"prishol_mail.wav", dir_.u16string());
    EXPECT_EQ(core::SoundWorker::runningCount(), 0); // no worker for the standard sound
    EXPECT_TRUE(somethingWasHeard());
}

// A desktop's sound server may be restarted while the notifier runs (an upgrade, a user's
// `pulseaudio -k`): the next standard sound must find the new one.
TEST_F(SoundServer, TheStandardSoundOutlivesARestartOfTheServer) {
    platform::beep(platform::BeepKind::Asterisk); // connects the event sounds
    stop(server_);
    startServer();
    record();
    platform::beep(platform::BeepKind::Asterisk);
    EXPECT_TRUE(somethingWasHeard());
}

TEST_F(SoundServer, TheLastStandardSoundOfAProgramIsHeard) {
    record();
    ASSERT_EQ(test::runCommand({QM_BEEP_AND_EXIT}, dir_ / "beep.log"), 0)
        << test::readWholeFile(dir_ / "beep.log");
    EXPECT_TRUE(somethingWasHeard());
}

TEST_F(SoundServer, ABareNamePlaysFromTheProgramFolder) {
    record();
    core::playNotificationSound(false, u"budilnik.wav", fs::path(QM_BIN_DIR).u16string());
    EXPECT_TRUE(eventually([] { return core::SoundWorker::runningCount() == 0; }));
    EXPECT_TRUE(somethingWasHeard());
}

} // namespace
} // namespace qm
