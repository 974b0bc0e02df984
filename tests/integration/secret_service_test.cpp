// The master key with a real Secret Service: gnome-keyring-daemon on a private session bus of the
// test's own, with a login keyring made and unlocked by a test password. Where a prompt must come
// up, the desktop's prompter (gcr-prompter) shows it on an Xvfb screen nobody looks at.
#include "platform/data_protection.h"
#include "tests/integration/run_command.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <mutex>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
  <servicedir>@SERVICES@</servicedir>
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
        for (const char* dir : {"home", "data", "runtime", "keys", "bus", "services"})
            fs::create_directories(root_ / dir);
        fs::permissions(root_ / "runtime", fs::perms::owner_all);
        fs::permissions(root_ / "keys", fs::perms::owner_all);
        const fs::path socket = root_ / "bus" / "socket";
        std::string config = kBusConfig;
        config.replace(config.find("@SOCKET@"), 8, socket.string());
        config.replace(config.find("@SERVICES@"), 10, (root_ / "services").string());
        writeWholeFile(root_ / "bus.conf", config);

        // The keyring finds its files, and libsecret its bus, through this process's
        // environment, which the daemons inherit.
        ::setenv("HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);
        ::unsetenv("GNOME_KEYRING_CONTROL");
        ::setenv("NO_AT_BRIDGE", "1", 1);
        if (withPrompter_) {
            startPrompterScreen();
            if (IsSkipped() || HasFailure())
                return;
        }

        bus_ = spawnGroup(
            {"dbus-daemon", "--nofork", "--config-file=" + (root_ / "bus.conf").string()},
            root_ / "bus.log");
        if (!waitFor([&] { return fs::exists(socket); }))
            GTEST_SKIP() << "dbus-daemon did not start: " << readWholeFile(root_ / "bus.log");
    }

    void TearDown() override {
        stopGroup(keyring_);
        stopGroup(bus_);
        stopGroup(screen_);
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

    // Whether the keyring's prompter is up on the bus, that is, a prompt is showing.
    bool prompterOnBus() {
        const ToolRun run = runTool("/usr/bin/dbus-send",
                                    {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                     "string:org.gnome.keyring.SystemPrompter"},
                                    root_);
        return run.exitCode == 0 && run.out.find("boolean true") != std::string::npos;
    }

    // An X screen for the prompter, and the bus able to start the prompter on it. Must run before
    // the bus starts: the prompter takes its display from the bus's environment.
    void startPrompterScreen() {
        if (!onPath("Xvfb") || !fs::exists(kPrompter))
            GTEST_SKIP() << "Xvfb or " << kPrompter << " is missing: no prompt can come up here";
        const fs::path display = root_ / "display";
        screen_ = spawnGroup({"sh", "-c",
                              "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>'" +
                                  display.string() + "'"},
                             root_ / "screen.log");
        std::string number;
        if (!waitFor([&] {
                number = readWholeFile(display);
                return !number.empty() && number.back() == '\n';
            })) {
            FAIL() << "Xvfb did not start: " << readWholeFile(root_ / "screen.log");
        }
        number.pop_back();
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        writeWholeFile(root_ / "services" / "org.gnome.keyring.SystemPrompter.service",
                       std::string("[D-BUS Service]\nName=org.gnome.keyring.SystemPrompter\n"
                                   "Exec=") +
                           kPrompter + "\n");
    }

    static constexpr char kPrompter[] = "/usr/libexec/gcr-prompter";

    fs::path root_;
    bool withPrompter_ = false;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    pid_t screen_ = -1;
};

// The keyring with a prompter that shows its prompts where nobody answers them.
class UnansweredPromptTest : public SecretServiceTest {
protected:
    void SetUp() override {
        withPrompter_ = true;
        SecretServiceTest::SetUp();
    }
};

// How an earlier version kept the key in the keyring: this schema, attribute and label, in the
// default collection, with no marker beside a key file (it had no key folder).
const SecretSchema* earlierKeySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.quorvamail.MasterKey";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "purpose";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

std::string randomHexKey() {
    std::random_device random;
    std::string hex;
    for (std::size_t i = 0; i < 2 * DataProtection::kKeySize; ++i)
        hex += "0123456789abcdef"[random() % 16];
    return hex;
}

// The keys the keyring holds under the earlier schema, oldest first; the keyring must be unlocked.
// Asked on a fresh connection, since the keyring may have restarted since the last.
std::vector<std::string> keysInKeyring() {
    secret_service_disconnect();
    std::vector<std::string> keys;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    GHashTable* attributes =
        secret_attributes_build(earlierKeySchema(), "purpose", "master-key", nullptr);
    GList* items =
        service ? secret_service_search_sync(service, earlierKeySchema(), attributes,
                                             static_cast<SecretSearchFlags>(
                                                 SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                             nullptr, &error)
                : nullptr;
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    for (GList* i = items; i; i = i->next) {
        SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(i->data));
        EXPECT_NE(value, nullptr) << "an item of ours is locked or unreadable";
        if (!value)
            continue;
        keys.emplace_back(secret_value_get_text(value));
        secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    if (service)
        g_object_unref(service);
    return keys;
}

// The keyring with a prompter that shows its prompts, answered by the test where it types the
// password into them.
class KeyringPromptTest : public SecretServiceTest {
protected:
    void SetUp() override {
        withPrompter_ = true;
        SecretServiceTest::SetUp();
        if (!IsSkipped() && !onPath("xdotool"))
            GTEST_SKIP() << "xdotool is not installed: nothing can answer a prompt here";
    }
    void TearDown() override {
        stopGroup(typist_);
        SecretServiceTest::TearDown();
    }

    // Types the keyring's password into the next prompt that shows, as the user would.
    void answerNextPrompt() {
        stopGroup(typist_);
        // Typed once the prompt is up and has the focus, as a user would take a moment to.
        typist_ = spawnGroup(
            {"sh", "-c",
             std::string("window=$(xdotool search --sync --onlyvisible --class gcr-prompter | "
                         "head -n 1) && xdotool windowfocus --sync \"$window\" && sleep 1 && "
                         "xdotool type --delay 50 '") +
                 kPassword + "' && sleep 1 && xdotool key Return"},
            root_ / "typist.log");
    }

    pid_t typist_ = -1;
};

// Collects what the key store tells the user, from whichever thread it comes.
struct Notices {
    std::mutex lock;
    std::vector<fs::path> keyFiles;

    std::function<void(const fs::path&)> listener() {
        return [this](const fs::path& keyFile) {
            std::lock_guard guard(lock);
            keyFiles.push_back(keyFile);
        };
    }
    std::vector<fs::path> taken() {
        std::lock_guard guard(lock);
        return std::exchange(keyFiles, {});
    }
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

// The key file serves where no keyring can hold the key. A login keyring that stays locked may
// hold it (gnome-keyring shows nothing of a locked collection), so no key is made in its place.
TEST_F(SecretServiceTest, TheKeyFileServesOnlyWhereNoKeyringMayHoldTheKey) {
    struct Row {
        const char* name;
        bool keyring;
        bool keyFileServes;
    } rows[] = {
        {.name = "no service on the bus", .keyring = false, .keyFileServes = true},
        {.name = "the login keyring locked", .keyring = true, .keyFileServes = false},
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
            ASSERT_TRUE(startKeyring(false)) << readWholeFile(root_ / "keyring.log");
        }
        const fs::path folder = keyFolder(row.name);
        std::optional<std::vector<std::uint8_t>> blob;
        {
            DataProtection store(folder, true);
            blob = store.protect(kSecret);
            EXPECT_EQ(blob.has_value(), row.keyFileServes);
            // The keyring's key is out of reach: what it protected does not open.
            EXPECT_FALSE(store.unprotect(*inKeyring));
        }
        EXPECT_EQ(fs::is_regular_file(folder / DataProtection::kKeyFileName), row.keyFileServes);
        if (row.keyFileServes) {
            ASSERT_TRUE(blob);
            EXPECT_EQ(DataProtection(folder, false).unprotect(*blob), kSecret);
            EXPECT_EQ(DataProtection(folder, true).unprotect(*blob), kSecret);
        }
    }
    // The keyring's key was left as it was.
    ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
    EXPECT_EQ(DataProtection(keyFolder("second"), true).unprotect(*inKeyring), kSecret);
}

// No login keyring yet: storing the key asks for a new keyring's password, and nobody answers.
TEST_F(UnansweredPromptTest, APromptNobodyAnswersIsGivenUpAndTheKeyFileServes) {
    ASSERT_TRUE(startKeyring(false)) << readWholeFile(root_ / "keyring.log");
    const fs::path folder = keyFolder("unanswered");
    Notices notices;
    std::optional<std::vector<std::uint8_t>> blob;
    {
        DataProtection store(
            folder, true, {},
            {.serviceAnswer = std::chrono::seconds(2), .callerWait = std::chrono::minutes(10)});
        store.whenKeyFileIsNew(notices.listener());
        blob = store.protect(kSecret);
        ASSERT_TRUE(blob);
    }
    // The prompt was really up, and the key went to the key file once it was given up.
    EXPECT_NE(readWholeFile(root_ / "bus.log").find("org.gnome.keyring.SystemPrompter"),
              std::string::npos);
    ASSERT_TRUE(fs::is_regular_file(folder / DataProtection::kKeyFileName));
    EXPECT_EQ(DataProtection(folder, false).unprotect(*blob), kSecret);
    EXPECT_EQ(notices.taken(), std::vector<fs::path>{folder / DataProtection::kKeyFileName});
}

// A caller while the prompt is up (the window's thread saving the state) gets no key for now
// instead of waiting on the prompt; the prompt itself was asked for in the background.
TEST_F(UnansweredPromptTest, CallersDoNotWaitOutAPromptThatIsUp) {
    ASSERT_TRUE(startKeyring(false)) << readWholeFile(root_ / "keyring.log");
    const fs::path folder = keyFolder("prompt up");
    {
        DataProtection store(folder, true, {},
                             {.serviceAnswer = std::chrono::minutes(10),
                              .callerWait = std::chrono::milliseconds(100)});
        store.startFetchingKey();
        ASSERT_TRUE(waitFor([&] { return prompterOnBus(); })) << readWholeFile(root_ / "bus.log");
        EXPECT_FALSE(store.protect(kSecret));
        EXPECT_FALSE(store.unprotect(std::vector<std::uint8_t>(40, DataProtection::kBlobVersion)));
        // Going away dismisses the prompt instead of waiting on it.
    }
    EXPECT_FALSE(fs::exists(folder / DataProtection::kKeyFileName));
}

// The key lives in the keyring, which is away for a while: no key stands in for it, and what it
// protected opens again once the keyring is back.
TEST_F(SecretServiceTest, NoNewKeyWhileTheKeyringThatHoldsTheKeyIsAway) {
    struct Row {
        const char* name;
        bool keyring; // on the bus, but its login keyring locked
        // New items go to the session's collection, which is open: a lookup that passes over
        // the locked key must not lead to a fresh one stored there.
        bool openDefault;
    } rows[] = {
        {"no service on the bus", false, false},
        {"the login keyring locked", true, false},
        {"the login keyring locked, the default collection open", true, true},
    };
    ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
    const fs::path folder = keyFolder("away");
    const std::optional<std::vector<std::uint8_t>> blob =
        DataProtection(folder, true).protect(kSecret);
    ASSERT_TRUE(blob);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        stopKeyring();
        if (row.keyring) {
            ASSERT_TRUE(startKeyring(false)) << readWholeFile(root_ / "keyring.log");
        }
        if (row.openDefault) {
            const ToolRun run =
                runTool("/usr/bin/dbus-send",
                        {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                         "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SetAlias",
                         "string:default", "objpath:/org/freedesktop/secrets/collection/session"},
                        root_);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        Notices notices;
        DataProtection store(folder, true);
        store.whenKeyFileIsNew(notices.listener());
        EXPECT_FALSE(store.protect(kSecret));
        EXPECT_FALSE(store.unprotect(*blob));
        EXPECT_FALSE(fs::exists(folder / DataProtection::kKeyFileName));
        EXPECT_TRUE(notices.taken().empty());

        stopKeyring();
        ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
        EXPECT_EQ(store.unprotect(*blob), kSecret);
        EXPECT_FALSE(fs::exists(folder / DataProtection::kKeyFileName));
    }
}

// With no Secret Service the user is told where the key file is, once for good, not at each
// start; a key that lives in the keyring needs no telling.
TEST_F(SecretServiceTest, TheUserIsToldOnceThatTheKeyFileServes) {
    const fs::path folder = keyFolder("told");
    Notices notices;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        DataProtection store(folder, true);
        store.startFetchingKey();
        ASSERT_TRUE(store.protect(kSecret));
        // Asked for after the key was settled: still told.
        store.whenKeyFileIsNew(notices.listener());
        EXPECT_EQ(notices.taken(),
                  start == 0 ? std::vector<fs::path>{folder / DataProtection::kKeyFileName}
                             : std::vector<fs::path>{});
    }

    ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
    const fs::path inKeyring = keyFolder("in keyring");
    DataProtection store(inKeyring, true);
    store.whenKeyFileIsNew(notices.listener());
    ASSERT_TRUE(store.protect(kSecret));
    EXPECT_TRUE(notices.taken().empty());
}

// Upgraded from an earlier version that kept the key in the login keyring and left no marker, the
// program starts with that keyring locked. The key is taken once the keyring is unlocked; while
// it stays locked no key is made, and the keyring's key is never replaced.
TEST_F(KeyringPromptTest, AKeyAnEarlierVersionKeptInTheKeyringIsTakenNeverReplaced) {
    struct Row {
        const char* name;
        bool answered; // the user types the password into the unlock prompt
        // New items go to the session's collection, which is open: nothing would prompt before
        // a fresh key is stored there.
        bool openDefault;
    } rows[] = {
        {.name = "the prompt answered", .answered = true, .openDefault = false},
        {.name = "the prompt left unanswered", .answered = false, .openDefault = false},
        {.name = "the default collection open, the prompt left unanswered",
         .answered = false,
         .openDefault = true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A login keyring of its own for each row, holding the earlier version's key.
        if (keyring_ > 0)
            stopKeyring();
        fs::remove_all(root_ / "data" / "keyrings");
        ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
        const std::string earlierKey = randomHexKey();
        secret_service_disconnect(); // the keyring restarted since the last row
        GError* error = nullptr;
        ASSERT_TRUE(secret_password_store_sync(earlierKeySchema(), SECRET_COLLECTION_DEFAULT,
                                               "Quorva Mail master key", earlierKey.c_str(),
                                               nullptr, &error, "purpose", "master-key", nullptr))
            << error->message;
        // A password the earlier version protected, and its data folder: no key folder there.
        const fs::path dataFolder = root_ / "keys" / row.name;
        const fs::path folder = dataFolder / DataProtection::kKeyFolderName;
        std::optional<std::vector<std::uint8_t>> earlierBlob =
            DataProtection(folder, true, dataFolder).protect(kSecret);
        ASSERT_TRUE(earlierBlob);
        fs::remove_all(folder);

        stopKeyring();
        ASSERT_TRUE(startKeyring(false)) << readWholeFile(root_ / "keyring.log");
        if (row.openDefault) {
            const ToolRun run =
                runTool("/usr/bin/dbus-send",
                        {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                         "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.SetAlias",
                         "string:default", "objpath:/org/freedesktop/secrets/collection/session"},
                        root_);
            ASSERT_EQ(run.exitCode, 0) << run.err;
        }
        if (row.answered)
            answerNextPrompt();
        {
            // An unanswered prompt is given up after a few seconds; an answered one is waited
            // for however slow the typing.
            DataProtection store(
                folder, true, dataFolder,
                {.serviceAnswer = row.answered ? std::chrono::seconds(60) : std::chrono::seconds(3),
                 .callerWait = std::chrono::minutes(10)});
            if (row.answered) {
                EXPECT_EQ(store.unprotect(*earlierBlob), kSecret);
                const auto blob = store.protect(kSecret);
                ASSERT_TRUE(blob);
                EXPECT_EQ(DataProtection(folder, true).unprotect(*blob), kSecret);
                // Remembered as the keyring's, so no key stands in for it while it is away.
                EXPECT_TRUE(fs::is_regular_file(folder / DataProtection::kInKeyringMarkerName));
            } else {
                EXPECT_FALSE(store.protect(kSecret));
                EXPECT_FALSE(store.unprotect(*earlierBlob));
            }
        }
        EXPECT_FALSE(fs::exists(folder / DataProtection::kKeyFileName));
        EXPECT_FALSE(fs::exists(dataFolder / DataProtection::kKeyFileName));

        // Unlocked with the password afterwards, the keyring still holds the earlier key alone,
        // and what it protected opens.
        stopKeyring();
        ASSERT_TRUE(startKeyring(true)) << readWholeFile(root_ / "keyring.log");
        EXPECT_EQ(keysInKeyring(), std::vector<std::string>{earlierKey});
        EXPECT_EQ(DataProtection(folder, true, dataFolder).unprotect(*earlierBlob), kSecret);
    }
}

} // namespace
} // namespace qm::test
