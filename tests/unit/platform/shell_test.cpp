/*
 * Checks the desktop-integration helpers: trailing-slash paths, the XDG menu, autostart and
 * desktop folders, parsing of user-dirs.dirs, desktop entry text and writing shortcuts to disk.
 * ShellTest points HOME at a fresh temporary folder and clears XDG_CONFIG_HOME and XDG_DATA_HOME,
 * restoring all three in TearDown, so folder lookups depend only on the test. The text tests are
 * table-driven and need no fixture.
 */
#include "platform/shell.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, for exact comparison with expected entry text.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary home with the XDG variables pointed into it; restores them afterwards.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "qm-shell-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        // Each variable's value is saved before any change; nullopt marks one that was unset, so
        // TearDown unsets it again rather than setting it empty.
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // With both XDG variables unset, the lookups fall back to folders under this HOME.
        setenv("HOME", root_.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        fs::remove_all(root_);
    }

    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
    fs::path root_;
};

// An empty path stays empty and the root keeps its single slash.
TEST(WithTrailingSlash, AddsOneTrailingSeparator) {
    struct Row {
        const char* path;
        const char* result;
    } const rows[] = {
        {"/home/u", "/home/u/"},
        {"/home/u/", "/home/u/"},
        {"/", "/"},
        {"", ""},
        {"relative", "relative/"},
        {"/opt/Quorva Mail", "/opt/Quorva Mail/"},
        {"/home/u//", "/home/u//"}, // only a missing separator is added, none removed
    };
    for (const Row& r : rows)
        EXPECT_EQ(withTrailingSlash(r.path), r.result) << '"' << r.path << '"';
}

TEST(DesktopEntryText, ADocumentIsOpenedNotRun) {
    const std::string text =
        desktopEntryText("Help Quorva Mail", "/opt/q", "/opt/q/QuorvaMail_help.html", "d", true);
    // With the last argument true the target is handed to xdg-open instead of being run itself.
    EXPECT_NE(text.find("Exec=xdg-open \"/opt/q/QuorvaMail_help.html\"\n"), std::string::npos)
        << text;
}

TEST_F(ShellTest, UserFoldersFollowTheXdgVariables) {
    const std::string home = root_.string();
    // Defaults: data under .local/share, config under .config, and the desktop as HOME/Desktop.
    EXPECT_EQ(applicationsMenuFolder(), home + "/.local/share/applications");
    EXPECT_EQ(autostartFolder(), home + "/.config/autostart");
    EXPECT_EQ(desktopFolder(), home + "/Desktop");

    setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    EXPECT_EQ(applicationsMenuFolder(), home + "/data/applications");
    EXPECT_EQ(autostartFolder(), home + "/cfg/autostart");

    // The desktop folder is read from user-dirs.dirs inside XDG_CONFIG_HOME, and $HOME in it is
    // expanded.
    fs::create_directories(home + "/cfg");
    std::ofstream(home + "/cfg/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                << "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол\"\n";
    EXPECT_EQ(desktopFolder(), home + "/Рабочий стол");

    // A relative value is no XDG folder at all.
    setenv("XDG_CONFIG_HOME", "cfg", 1);
    EXPECT_EQ(autostartFolder(), home + "/.config/autostart");
}

TEST(DesktopDirFromUserDirs, ReadsTheDesktopLineLikeAShell) {
    struct Row {
        const char* name;
        const char* text;
        const char* expected;
    } rows[] = {
        {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/h/Desktop"},
        {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk\"", "/srv/desk"},
        {"spaces and CR", "  XDG_DESKTOP_DIR = \"$HOME/My Desk\" \r\n", "/h/My Desk"},
        {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"", "/h/a\"b"},
        {"last line wins", "XDG_DESKTOP_DIR=\"/one\"\nXDG_DESKTOP_DIR=\"/two\"", "/two"},
        {"comment", "# XDG_DESKTOP_DIR=\"/x\"", ""},
        {"other key", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", ""},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"", ""},
        {"relative", "XDG_DESKTOP_DIR=\"Desktop\"", ""},
        {"other variable", "XDG_DESKTOP_DIR=\"$HOMEX/d\"", ""},
        {"unclosed", "XDG_DESKTOP_DIR=\"$HOME/Desktop", ""},
        {"unquoted", "XDG_DESKTOP_DIR=$HOME/Desktop", ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // /h stands for HOME, so $HOME/Desktop expands to /h/Desktop; a value that is HOME itself,
        // relative, unquoted, unclosed or uses another variable gives an empty string.
        EXPECT_EQ(desktopDirFromUserDirs(row.text, "/h"), row.expected);
    }
}

TEST(DesktopEntryText, QuotesTheTargetSoNoCharacterEscapesIt) {
    struct Row {
        const char* name;
        const char* target;
        const char* exec;
    } rows[] = {
        {"plain", "/opt/Quorva Mail/QuorvaMail", "Exec=\"/opt/Quorva Mail/QuorvaMail\""},
        {"shell characters", "/x/$(rm -rf ~);`id`|&>",
         "Exec=\"/x/\\\\$(rm -rf ~);\\\\`id\\\\`|&>\""},
        {"quote", "/x/a\"b", "Exec=\"/x/a\\\\\"b\""},
        {"backslash", "/x/a\\b", "Exec=\"/x/a\\\\\\\\b\""},
        {"field code", "/x/100%u", "Exec=\"/x/100%%u\""},
        {"line break", "/x/a\nType=Link", "Exec=\"/x/a\\nType=Link\""},
    };
    // In C++ source each doubled backslash is one character, so the expected lines read: $,
    // backquote and quote each get two backslashes before them, a backslash becomes four, %
    // becomes %%, and a line break becomes the two characters backslash and n.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text =
            desktopEntryText("Quorva Mail", "/opt/q", row.target, "Quorva Mail");
        EXPECT_NE(text.find(std::string(row.exec) + "\n"), std::string::npos) << text;
        // Every line is one key: nothing in the target can start a line of its own.
        std::istringstream lines(text);
        std::string line;
        int count = 0;
        while (std::getline(lines, line))
            ++count;
        // Eight lines: the group header and Type, Version, Name, Comment, Exec, Path and Terminal,
        // as written out in full below.
        EXPECT_EQ(count, 8);
    }
}

TEST_F(ShellTest, CreateLinkWritesAnEntryAndReplacesAnOldOne) {
    const fs::path link = root_ / "cfg" / "autostart" / "Quorva Mail.desktop";
    // The autostart folder under cfg does not exist yet; the write makes it.
    ASSERT_TRUE(writeShortcut("/opt/q", "/opt/q/QuorvaMail", "Quorva Mail", link));
    EXPECT_EQ(readText(link), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Quorva Mail\n"
                              "Comment=Quorva Mail\nExec=\"/opt/q/QuorvaMail\"\nPath=/opt/q\n"
                              "Terminal=false\n");
    struct stat st {};
    ASSERT_EQ(::stat(link.c_str(), &st), 0);
    // Only the permission bits are compared, masked with 0777, and must be 0755.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // Writing again to the same path replaces the entry with the new target and working folder.
    ASSERT_TRUE(writeShortcut("/srv/new", "/srv/new/QuorvaMail", "Quorva Mail", link));
    const std::string text = readText(link);
    EXPECT_NE(text.find("Exec=\"/srv/new/QuorvaMail\"\n"), std::string::npos);
    EXPECT_NE(text.find("Path=/srv/new\n"), std::string::npos);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator{}),
              1);
}

TEST_F(ShellTest, CreateLinkFailsWhereNoFolderCanBe) {
    const fs::path file = root_ / "plain";
    std::ofstream(file) << "x";
    // The parent would have to be a folder inside a regular file, so the write fails and the file
    // is left untouched.
    EXPECT_FALSE(writeShortcut("/opt/q", "/opt/q/QuorvaMail", "Quorva Mail", file / "a.desktop"));
    EXPECT_EQ(readText(file), "x");
}

} // namespace
} // namespace qm::platform
