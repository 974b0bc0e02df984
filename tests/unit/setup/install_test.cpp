#include "setup/core/install.h"
#include "setup/core/payload.h"
#include "tests/support/temp_home.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// A packed installer of our own: a small image with the blank block and four files, the
// notifier being a real program so that a running copy of it can lock its target.
class UstanovTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::uint8_t> image(1500, 0x90);
        const auto blank = BlankBlock();
        image.insert(image.begin() + 100, blank.begin(), blank.end());
        std::ifstream sleepBinary("/bin/sleep", std::ios::binary);
        notifier_.assign(std::istreambuf_iterator<char>(sleepBinary), {});
        files_ = {{"/Quorva Mail", notifier_, 128, true},
                  {"/QuorvaMail_help.html", Bytes("<html>help</html>"), 128, false},
                  {"/QuorvaMail_rus.lng", Bytes(std::string(5296, 'L')), 2, false},
                  {"/budilnik.wav", Bytes("RIFF....WAVE last byte!"), 2, false}};
        const auto packed = PackInstaller(image, files_);
        table_ = ReadPayloadTable(std::span(packed).subspan(100)).table;
        installer_ = home_.path() / "Setup";
        std::ofstream(installer_, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        ASSERT_EQ(CheckPayload(installer_, table_), std::nullopt);
        fs::create_directories(home_.path() / "apps");
        choice_.ss = (home_.path() / "apps/Quorva Mail").string();
    }

    InstallResult Install(std::vector<int>* gauge = nullptr) {
        platform::Registry registry;
        return Ustanov(choice_, table_, installer_, registry, [gauge](int value) {
            if (gauge)
                gauge->push_back(value);
        });
    }

    qm::test::TempHome home_;
    std::vector<std::uint8_t> notifier_;
    std::vector<PackFile> files_;
    PayloadTable table_;
    fs::path installer_;
    InstallChoice choice_;
};

TEST_F(UstanovTest, CopiesEveryFileRegistersAndLinks) {
    std::vector<int> gauge;
    const InstallResult result = Install(&gauge);
    ASSERT_TRUE(result.registered);
    EXPECT_EQ(result.MP, choice_.ss + "/Quorva Mail");
    EXPECT_EQ(result.filesWritten, 4);
    for (const PackFile& f : files_)
        EXPECT_EQ(Read(choice_.ss + f.name), std::string(f.bytes.begin(), f.bytes.end())) << f.name;
    EXPECT_EQ(fs::status(result.MP).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_EQ(fs::status(choice_.ss + "/budilnik.wav").permissions() & fs::perms::owner_exec,
              fs::perms::none);

    EXPECT_EQ(Read(home_.uninstallKey() / "UninstallString"),
              "\"" + choice_.ss + "/Uninstall_Quorva Mail\"");
    EXPECT_EQ(Read(home_.uninstallKey() / "DisplayName"), "Quorva Mail");
    EXPECT_EQ(Read(home_.uninstallKey() / "Nazva_Papki"), "Quorva Mail");
    for (const char* link :
         {"Quorva Mail.desktop", "Uninstall Quorva Mail.desktop", "Help Quorva Mail.desktop"})
        EXPECT_TRUE(fs::is_regular_file(home_.programs() / "Quorva Mail" / link)) << link;
    const std::string desktopEntry = Read(home_.desktop() / "Quorva Mail.desktop");
    EXPECT_NE(desktopEntry.find("Path=" + choice_.ss + "\n"), std::string::npos);
    EXPECT_NE(desktopEntry.find("Comment=Quorva Mail от MERAK_DEV\n"), std::string::npos);
    // The help link opens a document; it does not try to run it.
    EXPECT_NE(Read(home_.programs() / "Quorva Mail/Help Quorva Mail.desktop").find("Exec=xdg-open"),
              std::string::npos);

    // The gauge only climbs, changes value each call, and ends at 100.
    ASSERT_FALSE(gauge.empty());
    EXPECT_EQ(gauge.back(), 100);
    for (std::size_t i = 1; i < gauge.size(); ++i)
        EXPECT_LT(gauge[i - 1], gauge[i]);
}

TEST_F(UstanovTest, ChosenNamesAndNoLinksStillRegister) {
    choice_.PropisatPusk = false;
    choice_.IkonkaStol = false;
    choice_.PapkaPusk = "Почта";
    ASSERT_TRUE(Install().registered);
    EXPECT_EQ(Read(home_.uninstallKey() / "Nazva_Papki"), "Почта");
    EXPECT_FALSE(fs::exists(home_.programs() / "Почта"));
    EXPECT_FALSE(fs::exists(home_.desktop()));
}

TEST_F(UstanovTest, ARunningNotifierKeepsItsFileAndTheRestIsInstalled) {
    ASSERT_TRUE(Install().registered);
    std::ofstream(choice_.ss + "/budilnik.wav", std::ios::trunc) << "changed by the user";
    const pid_t running = ::fork();
    if (running == 0) {
        ::execl((choice_.ss + "/Quorva Mail").c_str(), "sleep", "30", nullptr);
        ::_exit(127);
    }
    ASSERT_GT(running, 0);
    // Until the child has become the program (its file is then busy), however slow the machine.
    const fs::path exe = "/proc/" + std::to_string(running) + "/exe";
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        if (fs::read_symlink(exe, ec) == fs::path(choice_.ss + "/Quorva Mail"))
            break;
        ::usleep(10 * 1000);
    }
    const std::string before = Read(choice_.ss + "/Quorva Mail");
    const InstallResult result = Install();
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
    EXPECT_TRUE(result.registered);
    EXPECT_EQ(result.filesWritten, 3);
    EXPECT_EQ(Read(choice_.ss + "/Quorva Mail"), before);
    EXPECT_EQ(Read(choice_.ss + "/budilnik.wav"), "RIFF....WAVE last byte!");
}

TEST_F(UstanovTest, AFailedRegistrationInstallsNothing) {
    // A file where the key's folder belongs: the key cannot be created.
    fs::create_directories(home_.uninstallKey().parent_path());
    std::ofstream(home_.uninstallKey()) << "in the way";
    const InstallResult result = Install();
    EXPECT_FALSE(result.registered);
    EXPECT_FALSE(fs::exists(choice_.ss));
    EXPECT_FALSE(fs::exists(home_.programs()));
}

} // namespace
} // namespace qm::setup
