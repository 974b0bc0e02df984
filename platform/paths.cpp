/*
 * Finds the user's home folder, the suite's per-user data folder below it and the folder of the
 * running executable; userDataDir builds on homeDir when XDG_DATA_HOME is unset or relative.
 */
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qm::platform {

std::filesystem::path homeDir() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    // Without HOME (a service, `env -i`) the home comes from the password database, never a
    // shared folder that another user could have prepared.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system sets no bound, so 16384 bytes are tried first.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    constexpr std::size_t kMaxBuffer = 1 << 20;
    for (;;) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit; the buffer doubles (16384, 32768, ... ) until it
        // reaches 1 MiB, and the next ERANGE ends in an empty path.
        if (rc == ERANGE && buffer.size() < kMaxBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && found && found->pw_dir && found->pw_dir[0] == '/')
            return found->pw_dir;
        return {};
    }
}

std::filesystem::path userDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::filesystem::path(xdg) / "QuorvaMail";
    const std::filesystem::path home = homeDir();
    return home.empty() ? home : home / ".local/share/QuorvaMail";
}

std::filesystem::path executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read, the working folder is given instead, and an empty path
    // when that also fails.
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

} // namespace qm::platform
