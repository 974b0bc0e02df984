/*
 * Finds the user's XDG folders for menu, autostart and desktop entries, and writes desktop
 * entries. The desktop folder comes from user-dirs.dirs, read by readSmallFile and parsed line by
 * line by desktopDirFromUserDirs and userDirValue, falling back to ~/Desktop. writeShortcut
 * decides whether the target is a document, builds the text with desktopEntryText (Exec quoted by
 * quotedExecArgument, then escaped by escapeValue), and writes it through a temporary file that is
 * renamed over the link.
 */
#include "platform/shell.h"

#include "platform/fd_io.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm::platform {
namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to /tmp.
    return home && *home ? home : "/tmp";
}

// An XDG base folder: the variable when it holds an absolute path, else the home fallback.
std::string xdgFolder(const char* variable, const char* homeRelative) {
    // Only a value starting with '/' counts: XDG_DATA_HOME="data" with HOME=/home/u gives
    // /home/u/.local/share.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return withTrailingSlash(homeFolder()) + homeRelative;
}

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // A user-dirs file is a few hundred bytes; a huge one is not one.
    constexpr std::size_t kLimit = 64 * 1024;
    char c = 0;
    // A missing or unreadable file reads as empty, which names no desktop folder.
    while (text.size() < kLimit && in.get(c))
        text.push_back(c);
    return text;
}

std::string_view trimSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // '\r' is trimmed at the end so a file with CRLF line ends parses alike.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// One value of the user-dirs file: a double-quoted shell word, '\' escaping the next character.
std::string userDirValue(std::string_view rest, std::string_view home) {
    if (rest.empty() || rest.front() != '"')
        return {};
    std::string value;
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
        // The escaped character is kept as itself: "a\"b" gives a"b.
        if (rest[i] == '\\' && i + 1 < rest.size())
            ++i;
        value.push_back(rest[i]);
    }
    // Text after the closing quote is ignored.
    if (i >= rest.size())
        return {}; // no closing quote
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome)) {
        std::string_view tail = std::string_view(value).substr(kHome.size());
        // e.g. "$HOMEDIR/x" is rejected.
        if (!tail.empty() && tail.front() != '/')
            return {}; // "$HOMEx" is another variable
        while (!tail.empty() && tail.front() == '/')
            tail.remove_prefix(1);
        if (tail.empty())
            return {}; // the home folder itself: no desktop folder of its own
        // e.g. "$HOME//Desk" with home /home/u gives /home/u/Desk.
        return withTrailingSlash(home) + std::string(tail);
    }
    // Any other value must be absolute; a relative one gives empty.
    return value.starts_with('/') ? value : std::string{};
}

// Values of string keys: the escapes the Desktop Entry rules define.
std::string escapeValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // Only a leading space is written as \s; inner spaces stay as they are.
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// One argument of Exec, always quoted: inside the quotes '"', '`', '$' and '\' take a
// backslash; '%' is doubled so that no field code is read into it.
std::string quotedExecArgument(std::string_view argument) {
    std::string out = "\"";
    for (const char c : argument) {
        // e.g. a$b%c becomes "a\$b%%c".
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out.push_back('\\');
        if (c == '%')
            out.push_back('%');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

} // namespace

std::string applicationsMenuFolder() {
    // With XDG_DATA_HOME unset and HOME=/home/u: /home/u/.local/share/applications.
    return withTrailingSlash(xdgFolder("XDG_DATA_HOME", ".local/share")) + "applications";
}

std::string autostartFolder() {
    return withTrailingSlash(xdgFolder("XDG_CONFIG_HOME", ".config")) + "autostart";
}

std::string desktopFolder() {
    const std::string home = homeFolder();
    const std::string fromUserDirs = desktopDirFromUserDirs(
        readSmallFile(withTrailingSlash(xdgFolder("XDG_CONFIG_HOME", ".config")) +
                      "user-dirs.dirs"),
        home);
    return fromUserDirs.empty() ? withTrailingSlash(home) + "Desktop" : fromUserDirs;
}

std::string sharedProgramsFolder() {
    return ::geteuid() == 0 ? "/opt" : std::string{};
}

std::string withTrailingSlash(std::string_view path) {
    std::string out(path);
    if (!out.empty() && out.back() != '/')
        out.push_back('/');
    return out;
}

std::string desktopDirFromUserDirs(std::string_view fileText, std::string_view home) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    std::string found;
    while (!fileText.empty()) {
        const std::size_t end = fileText.find('\n');
        std::string_view line = trimSpaces(fileText.substr(0, end));
        // A last line without '\n' consumes the rest of the text.
        fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
        if (!line.starts_with(kKey))
            continue;
        line = trimSpaces(line.substr(kKey.size()));
        if (line.empty() || line.front() != '=')
            continue;
        // Read like a shell reads it: the last assignment wins, a bad one unsets.
        found = userDirValue(trimSpaces(line.substr(1)), home);
    }
    return found;
}

std::string desktopEntryText(std::string_view name, std::string_view workdir,
                             std::string_view target, std::string_view description, bool document) {
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.0\n";
    text += "Name=" + escapeValue(name) + "\n";
    text += "Comment=" + escapeValue(description) + "\n";
    const std::string exec =
        document ? "xdg-open " + quotedExecArgument(target) : quotedExecArgument(target);
    // Escaping follows quoting, so the quoting backslashes are doubled in the file: target a$b is
    // written Exec="a\\$b".
    text += "Exec=" + escapeValue(exec) + "\n";
    text += "Path=" + escapeValue(workdir) + "\n";
    text += "Terminal=false\n";
    return text;
}

bool writeShortcut(const std::filesystem::path& workdir, const std::filesystem::path& target,
                   std::string_view description, const std::filesystem::path& linkPath) {
    std::error_code ec;
    const std::filesystem::path folder = linkPath.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    if (ec)
        return false;

    struct stat targetStat {};
    // A target that cannot be stat'ed, or is a folder, counts as a program.
    const bool document = ::stat(target.c_str(), &targetStat) == 0 && S_ISREG(targetStat.st_mode) &&
                          (targetStat.st_mode & 0111) == 0;
    const std::string text = desktopEntryText(linkPath.stem().string(), workdir.string(),
                                              target.string(), description, document);
    // The temporary file sits beside the link, in the same folder, so the rename replaces the link
    // in one step.
    std::string temporary = linkPath.string() + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    // Desktops that start entries from the desktop folder want them executable.
    bool ok = ::fchmod(fd, 0755) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write, and a failed close also fails the call.
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), linkPath.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace qm::platform
