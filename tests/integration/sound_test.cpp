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

void Stop(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
}

// Polls a condition for up to ten seconds.
template <typename F>
bool Eventually(F condition) {
    for (int i = 0; i < 1000; ++i) {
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
        test::WriteWholeFile(dir_ / "server.pa",
                             "load-module module-null-sink sink_name=recorder\n"
                             "set-default-sink recorder\n"
                             "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                 socket.string() + "\n");
        // Everything the server and its clients look for stays in the test's folder.
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        setenv("CANBERRA_DRIVER", "pulse", 1);
        ASSERT_TRUE(test::OnPath("pulseaudio")) << "scripts/deps.sh installs pulseaudio";
        server_ = test::SpawnGroup({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                    "-F", (dir_ / "server.pa").string(), "--use-pid-file=no",
                                    "--disable-shm=yes", "--log-target=stderr", "--log-level=info",
                                    "--log-time=1"},
                                   dir_ / "server.log");
        const bool up = Eventually([] {
            return test::RunCommand({"pactl", "info"}, dir_ / "pactl.log") == 0;
        });
        ASSERT_TRUE(up) << test::ReadWholeFile(dir_ / "server.log");
    }

    static void TearDownTestSuite() {
        Stop(server_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void TearDown() override { Stop(recorder_); }

    // Starts recording what the server plays; returns once samples come in.
    void Record() {
        recording_ = dir_ / ("recording-" + std::to_string(++takes_) + ".raw");
        // A short latency: the null sink then mixes sounds in as they come, not into a long
        // buffer its monitor has already passed on.
        recorder_ = test::SpawnGroup({"parec", "--latency-msec=20", "--raw", "-d",
                                      "recorder.monitor", "--format=s16le", "--rate=22050",
                                      "--channels=1", recording_.string()},
                                     dir_ / "parec.log");
        ASSERT_TRUE(Eventually([this] {
            std::error_code e;
            return fs::file_size(recording_, e) > 0 && !e;
        })) << test::ReadWholeFile(dir_ / "parec.log");
    }

    // The loudest sample recorded so far, of 32768.
    int Loudest() const {
        const std::string raw = test::ReadWholeFile(recording_);
        int loudest = 0;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
            const auto sample = static_cast<std::int16_t>(
                static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
            loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
        }
        return loudest;
    }

    ::testing::AssertionResult SomethingWasHeard() const {
        if (Eventually([this] { return Loudest() > 1000; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "silence; the server said:\n"
                                             << test::ReadWholeFile(dir_ / "server.log");
    }

    static inline fs::path dir_;
    static inline pid_t server_ = -1;
    pid_t recorder_ = -1;
    fs::path recording_;
    static inline int takes_ = 0;
};

TEST_F(SoundServer, PlaysTheDefaultSoundsToTheirEnd) {
    for (const char* name : {"prishol_mail.wav", "budilnik.wav"}) {
        SCOPED_TRACE(name);
        Record();
        EXPECT_EQ(Loudest(), 0); // silence before
        EXPECT_TRUE(platform::PlaySoundFileSync(fs::path(QM_BIN_DIR) / name));
        EXPECT_TRUE(SomethingWasHeard());
        Stop(recorder_);
    }
}

TEST_F(SoundServer, TwoFilesPlayAtOnce) {
    Record();
    bool first = false;
    bool second = false;
    std::thread a(
        [&] { first = platform::PlaySoundFileSync(fs::path(QM_BIN_DIR) / "budilnik.wav"); });
    std::thread b(
        [&] { second = platform::PlaySoundFileSync(fs::path(QM_BIN_DIR) / "prishol_mail.wav"); });
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(SomethingWasHeard());
}

TEST_F(SoundServer, FilesThatCannotBePlayed) {
    const fs::path notSound = dir_ / "notes.wav";
    test::WriteWholeFile(notSound, "this is no sound at all\n");
    for (const fs::path& file : {fs::path(), dir_ / "missing.wav", notSound, dir_}) {
        SCOPED_TRACE(file.string());
        EXPECT_FALSE(platform::PlaySoundFileSync(file));
    }
}

TEST_F(SoundServer, AnUnplayableFileGivesTheDefaultSound) {
    Record();
    core::IgratZvuk(false, u"missing.wav", dir_.u16string());
    EXPECT_TRUE(Eventually([] { return core::TThread_Zvuk::Running() == 0; }));
    EXPECT_TRUE(SomethingWasHeard());
}

TEST_F(SoundServer, TheStandardSoundIsHeard) {
    Record();
    // The standard sound is fire-and-forget: the server may drop one on a busy machine (the
    // first play also loads it into the server's cache), so a few tries are allowed.
    bool heard = false;
    for (int attempt = 0; attempt < 5 && !heard; ++attempt) {
        core::IgratZvuk(true, u"prishol_mail.wav", dir_.u16string());
        EXPECT_EQ(core::TThread_Zvuk::Running(), 0); // no worker for the standard sound
        heard = Eventually([this] { return Loudest() > 1000; });
    }
    EXPECT_TRUE(heard) << test::ReadWholeFile(dir_ / "server.log");
}

TEST_F(SoundServer, ABareNamePlaysFromTheProgramFolder) {
    Record();
    core::IgratZvuk(false, u"budilnik.wav", fs::path(QM_BIN_DIR).u16string());
    EXPECT_TRUE(Eventually([] { return core::TThread_Zvuk::Running() == 0; }));
    EXPECT_TRUE(SomethingWasHeard());
}

} // namespace
} // namespace qm
