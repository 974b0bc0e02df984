// The master key with a real Secret Service: gnome-keyring-daemon on a private session bus of the
// test's own, with a login keyring made and unlocked by a test password.
#include "platform/data_protection.h"
#include "tests/integration/run_command.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using platform::DataProtection;

constexpr char kPassword[] = "keyring test password";

// A bus that starts no service by itself: only what the test runs answers on it.
constexpr char kBusConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

void stopGroup(pid_t& pid) {
    if (pid <= 0)
        return;
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
            if (!onPath(tool))
                GTEST_SKIP() << tool << " is not installed: the Secret Service cannot run here";
        root_ = fs::temp_directory_path() / ("qm-secret-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        for (const char* dir : {"home", "data", "runtime", "keys", "bus"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        fs::permissions(root_ / "keys", fs::perms::owner_all);
        const fs::path socket = root_ / "bus" / "socket";
        std::string config = kBusConfig;
        config.replace(config.find("@SOCKET@"), 8, socket.string());
        writeWholeFile(root_ / "bus.conf", config);

        // The keyring finds its files, and libsecret its bus, through this process's
        // environment, which the daemons inherit.
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
        ::unsetenv("GNOME_KEYRING_CONTROL");

        bus_ = spawnGroup(
            {"dbus-daemon", "--nofork", "--config-file=" + (root_ / "bus.conf").string()},
            root_ / "bus.log");
        if (!waitFor([&] { return fs::exists(socket); }))
            GTEST_SKIP() << "dbus-daemon did not start: " << readWholeFile(root_ / "bus.log");
    }

    void TearDown() override {
        stopGroup(keyring_);
        stopGroup(bus_);
        if (!root_.empty())
            fs::remove_all(root_);
    }

    // Starts the keyring; with the password on its standard input it makes or unlocks the login
    // keyring, without it the keyring stays locked. False when it never came onto the bus.
    bool startKeyring(bool unlock) {
        stopGroup(keyring_);
        const std::string command =
            unlock ? std::string("printf %s '") + kPassword +
                         "' | exec gnome-keyring-daemon --foreground --unlock --components=secrets"
                   : std::string("exec gnome-keyring-daemon --foreground --components=secrets "
                                 "</dev/null");
        keyring_ = spawnGroup({"sh", "-c", command}, root_ / "keyring.log");
        return waitFor([&] { return serviceOnBus(); });
    }

    void stopKeyring() {
        stopGroup(keyring_);
        ASSERT_TRUE(waitFor([&] { return !serviceOnBus(); }));
    }

    bool serviceOnBus() {
        const ToolRun run = runTool("/usr/bin/dbus-send",
                                    {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                     "string:org.freedesktop.secrets"},
                                    root_);
        return run.exitCode == 0 && run.out.find("boolean true") != std::string::npos;
    }

    template <typename Condition>
    static bool waitFor(Condition done) {
        for (int i = 0; i < 200; ++i) { // ten seconds at most
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    fs::path keyFolder(const char* name) const { return root_ / "keys" / name; }

    fs::path root_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
};

const std::vector<std::uint8_t> kSecret{'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};

TEST_F(SecretServiceTest, TheKeyLivesInTheKeyringAndOutlivesRestarts) {
    ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
    const fs::path folder = keyFolder("unlocked");
    std::optional<std::vector<std::uint8_t>> blob;
    {
        DataProtection store(folder, true);
        blob = store.protect(kSecret);
        ASSERT_TRUE(blob);
    }
    // No key file: the key is the keyring's alone.
    EXPECT_FALSE(fs::exists(folder / DataProtection::kKeyFileName));

    // A key store started afresh finds the same key.
    EXPECT_EQ(DataProtection(folder, true).unprotect(*blob), kSecret);

    // So does one after the keyring itself restarted and was unlocked again.
    stopKeyring();
    ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
    EXPECT_EQ(DataProtection(folder, true).unprotect(*blob), kSecret);
    EXPECT_FALSE(fs::exists(folder / DataProtection::kKeyFileName));

    // Another folder, the same user: the key is the keyring's, not the folder's.
    EXPECT_EQ(DataProtection(keyFolder("other"), true).unprotect(*blob), kSecret);
}

TEST_F(SecretServiceTest, TheKeyFileServesWhenNoServiceAnswersOrTheKeyringStaysLocked) {
    struct Row {
        const char* name;
        bool keyring;
        bool unlock;
    } rows[] = {
        {"no service on the bus", false, false},
        {"the login keyring locked", true, false},
    };
    // The login keyring made once, so that a later start without the password finds it locked.
    ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
    std::optional<std::vector<std::uint8_t>> inKeyring =
        DataProtection(keyFolder("first"), true).protect(kSecret);
    ASSERT_TRUE(inKeyring);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stopKeyring();
        if (row.keyring) {
            ASSERT_TRUE(startKeyring(row.unlock)) << readWholeFile(root_ / "keyring.log");
        }
        const fs::path folder = keyFolder(row.name);
        std::optional<std::vector<std::uint8_t>> blob;
        {
            DataProtection store(folder, true);
            blob = store.protect(kSecret);
            ASSERT_TRUE(blob);
            // The keyring's key is out of reach: what it protected does not open.
            EXPECT_FALSE(store.unprotect(*inKeyring));
        }
        EXPECT_TRUE(fs::is_regular_file(folder / DataProtection::kKeyFileName));
        EXPECT_EQ(DataProtection(folder, false).unprotect(*blob), kSecret);
        EXPECT_EQ(DataProtection(folder, true).unprotect(*blob), kSecret);
    }
}

} // namespace
} // namespace qm::test
