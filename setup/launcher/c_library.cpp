/*
 * Finds the version of the GNU C library the system runs, so the launcher can stop when it is
 * older than the carried programs need. systemCLibrary runs the architecture's loader with
 * --version and, failing that, getconf found through PATH. outputOf collects each program's
 * standard output within a size and time limit, and both text parsers share versionAt to read
 * "<major>.<minor>". cLibraryTooOld builds the two-language refusal.
 */
#include "setup/launcher/c_library.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qm::setup {
namespace {

// Needs at least one decimal digit at `at` and leaves `at` on the first non-digit; a value above
// 0xffff is refused, so the result always fits a u16.
std::optional<unsigned> number(std::string_view text, std::size_t& at) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return std::nullopt;
    unsigned value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<unsigned>(text[at] - '0');
        if (value > 0xffff)
            return std::nullopt;
    }
    return value;
}

// "<major>.<minor>" at `at`.
std::optional<LibraryVersion> versionAt(std::string_view text, std::size_t at) {
    const auto major = number(text, at);
    if (!major || at >= text.size() || text[at] != '.')
        return std::nullopt;
    // Anything after the minor number is ignored, so "2.36." and "2.36-9" both give 2.36.
    ++at;
    const auto minor = number(text, at);
    if (!minor)
        return std::nullopt;
    return LibraryVersion{static_cast<std::uint16_t>(*major), static_cast<std::uint16_t>(*minor)};
}

std::string shown(LibraryVersion v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor);
}

} // namespace

std::optional<LibraryVersion> versionInLoaderBanner(std::string_view banner) {
    constexpr std::string_view kSays = "release version ";
    // Only the first "release version " in the banner counts.
    const std::size_t says = banner.find(kSays);
    if (says == std::string_view::npos)
        return std::nullopt;
    return versionAt(banner, says + kSays.size());
}

std::string_view systemLoaderPath() {
#if defined(__x86_64__)
    return "/lib64/ld-linux-x86-64.so.2";
#elif defined(__aarch64__)
    return "/lib/ld-linux-aarch64.so.1";
#elif defined(__i386__)
    return "/lib/ld-linux.so.2";
#else
#error "name the GNU C library's loader of this architecture"
#endif
}

std::optional<LibraryVersion> versionInGetconf(std::string_view answer) {
    constexpr std::string_view kSays = "glibc ";
    if (!answer.starts_with(kSays))
        return std::nullopt;
    return versionAt(answer, kSays.size());
}

namespace {

// What a program prints on its standard output, at most a few KiB, waiting at most a few
// seconds; empty when it cannot be started. `searchPath`: the name is looked up in PATH.
std::string outputOf(const std::vector<std::string>& command, bool searchPath) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    platform::UniqueFd readEnd(pipeFds[0]);
    platform::UniqueFd writeEnd(pipeFds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout becomes the pipe's write end. dup2 clears close-on-exec on the copy,
    // while both original ends, made with O_CLOEXEC, close at exec. Its stderr goes to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned =
        searchPath ? ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ)
                   : ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end must close now: while it stays open, the pipe never reports end of
    // file, and reading would wait until the deadline.
    writeEnd = platform::UniqueFd();
    if (spawned != 0)
        return {};

    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buffer[512];
    // Reading stops at about 4 KiB (the last read may add up to 511 bytes more), at end of file,
    // or when five seconds from the spawn are spent; poll waits only for the time left.
    while (output.size() < 4096) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{readEnd.get(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(got));
    }
    // The read end closes first, so a child still writing gets a broken pipe. A child still
    // running at the WNOHANG check is killed and then reaped, so no zombie stays.
    readEnd = platform::UniqueFd();
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return output;
}

} // namespace

std::optional<LibraryVersion> systemCLibrary(std::string_view loader) {
    // The loader answers --version from 2.33 on; older ones take it for a program's name, and
    // getconf (part of the same library everywhere) answers instead.
    if (const auto version =
            versionInLoaderBanner(outputOf({std::string(loader), "--version"}, false)))
        return version;
    // Reached when the loader printed no version; getconf is looked up through PATH.
    return versionInGetconf(outputOf({"getconf", "GNU_LIBC_VERSION"}, true));
}

std::string cLibraryTooOld(LibraryVersion needed, std::optional<LibraryVersion> found) {
    // One English line and one Russian line, each naming the version needed and the one found, or
    // saying that none was found.
    return "Setup: Quorva Mail needs the GNU C library " + shown(needed) + " or newer" +
           (found ? ", and this system has " + shown(*found) : ", and this system has none") +
           ".\nSetup: для Quorva Mail нужна библиотека GNU C версии " + shown(needed) +
           " или новее, " +
           (found ? "а в этой системе версия " + shown(*found) : "а в этой системе её нет") + ".";
}

} // namespace qm::setup
