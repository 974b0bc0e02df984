// The real Setup as a user downloads it: its size, what it carries, and the wall time of an
// unattended install (the launcher's check and unpacking, the wizard, the install step) into a
// fresh home, n times.
//   setup_package_bench [runs]        (QM_SETUP overrides the Setup it measures)
#include "tests/support/temp_home.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs Setup unattended into `parent`; its exit status.
int runSetup(const fs::path& setup, const fs::path& home, const fs::path& parent) {
    std::fflush(stdout); // else the child would print what is still buffered once more
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QM_SETUP_UNATTENDED", parent.c_str(), 1);
        ::setenv("QM_SETUP_START", "0", 1);
        ::setenv("QM_SETUP_NO_LAUNCH", "1", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::freopen("/dev/null", "w", stdout);
        ::execl(setup.c_str(), "Setup", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv) {
    const char* given = std::getenv("QM_SETUP");
    const fs::path setup = given ? fs::path(given) : fs::path(QM_SETUP_PATH);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::error_code ec;
    const auto size = fs::file_size(setup, ec);
    if (ec) {
        std::fprintf(stderr, "setup_package_bench: %s: %s\n", setup.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("Setup: %s, %.1f MB (%ju bytes)\n", setup.c_str(), static_cast<double>(size) / 1e6,
                static_cast<std::uintmax_t>(size));

    std::vector<double> seconds;
    std::uintmax_t installedBytes = 0;
    int installedFiles = 0;
    for (int run = 0; run < runs; ++run) {
        qm::test::TempHome home;
        const fs::path parent = home.path() / "apps";
        fs::create_directories(parent);
        const auto start = std::chrono::steady_clock::now();
        const int status = runSetup(setup, home.path(), parent);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (status != 0) {
            std::fprintf(stderr, "setup_package_bench: Setup ended with %d\n", status);
            return 1;
        }
        installedBytes = 0;
        installedFiles = 0;
        for (const auto& entry : fs::recursive_directory_iterator(parent / "Quorva Mail"))
            if (entry.is_regular_file()) {
                installedBytes += entry.file_size();
                ++installedFiles;
            }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("installed: %d files, %.1f MB\n", installedFiles,
                static_cast<double>(installedBytes) / 1e6);
    std::printf("install (unattended, whole Setup run), %d runs: min %.2f s, median %.2f s, "
                "max %.2f s (aim: under 5 s; Setup under 30 MB)\n",
                runs, seconds.front(), seconds[seconds.size() / 2], seconds.back());
    return 0;
}
