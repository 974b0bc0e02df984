// Setup as the user starts it: a program that needs nothing but the kernel. It checks its own
// payload, checks that the system's C library is new enough for the programs it carries, unpacks
// the wizard and the libraries the wizard needs into a private folder of its own, runs the
// wizard from there, and takes the folder away again when the wizard ends.
#include "platform/fd_io.h"
#include "platform/unique_fd.h"
#include "setup/core/payload.h"
#include "setup/launcher/c_library.h"
#include "setup/launcher/payload_block.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace qm::setup;
using qm::platform::UniqueFd;

// The wizard's own program in the payload; the launcher runs it under this name.
constexpr std::string_view kWizardEntry = "/Setup.wizard";

void say(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The private folder: a fresh 0700 folder of ours with a random name, in the first place that
// lets programs run from it, opened without following links.
struct PrivateFolder {
    UniqueFd base;
    UniqueFd folder;
    std::string name;
    std::string path;
};

std::optional<PrivateFolder> makePrivateFolder(const std::string& basePath) {
    PrivateFolder made;
    made.base = UniqueFd(::open(basePath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statvfs vfs {};
    if (!made.base || ::fstatvfs(made.base.get(), &vfs) != 0 || (vfs.f_flag & ST_NOEXEC) != 0)
        return std::nullopt;
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return std::nullopt;
        char name[32];
        std::snprintf(name, sizeof name, "qm-setup-%02x%02x%02x%02x%02x%02x", random[0], random[1],
                      random[2], random[3], random[4], random[5]);
        if (::mkdirat(made.base.get(), name, 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        made.folder = UniqueFd(
            ::openat(made.base.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!made.folder || ::fstat(made.folder.get(), &st) != 0 || st.st_uid != ::geteuid() ||
            (st.st_mode & 077) != 0) {
            ::unlinkat(made.base.get(), name, AT_REMOVEDIR);
            return std::nullopt;
        }
        made.name = name;
        made.path = basePath + "/" + name;
        return made;
    }
    return std::nullopt;
}

void removePrivateFolder(PrivateFolder& made) {
    qm::platform::removeTreeAt(made.folder.get(), {});
    made.folder = UniqueFd();
    ::unlinkat(made.base.get(), made.name.c_str(), AT_REMOVEDIR);
}

// Opens (making it when missing) the folder an entry goes into, below `top`.
UniqueFd holderOf(int top, const std::vector<std::string>& parts) {
    UniqueFd dir(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (std::size_t i = 0; dir && i + 1 < parts.size(); ++i) {
        ::mkdirat(dir.get(), parts[i].c_str(), 0700);
        dir = UniqueFd(
            ::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return dir;
}

// Unpacks every entry the wizard needs to run. False when one could not be written whole.
bool unpackRuntime(int installer, const PayloadTable& table, int top) {
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const PayloadEntry& entry = table.entries[i];
        if ((entry.flags & kEntryRuntime) == 0)
            continue;
        const std::vector<std::string> parts = entryNameParts(entry.name);
        const UniqueFd dir = parts.empty() ? UniqueFd() : holderOf(top, parts);
        if (!dir)
            return false;
        const mode_t mode = (entry.flags & kEntryExecutable) ? 0700 : 0600;
        UniqueFd file(::openat(dir.get(), parts.back().c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file)
            return false;
        const Unpacked result = unpackEntry(installer, table, i, [&](auto piece) {
            return qm::platform::writeAll(file.get(), piece.data(), piece.size());
        });
        if (result != Unpacked::Done || !file.close())
            return false;
    }
    return true;
}

// Where this very block stands in the installer file: the wizard reads the table from there.
std::optional<std::size_t> blockOffset(int installer, const PayloadTable& table,
                                       const std::array<std::uint8_t, kBlockSize>& block) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(table.dataOffset));
    if (!qm::platform::readAllAt(installer, image.data(), image.size(), 0))
        return std::nullopt;
    std::optional<std::size_t> found;
    for (const std::size_t at : findBlocks(image)) {
        if (at + kBlockSize <= image.size() &&
            std::memcmp(image.data() + at, block.data(), kBlockSize) == 0) {
            if (found)
                return std::nullopt;
            found = at;
        }
    }
    return found;
}

volatile sig_atomic_t wizardPid = 0;

// A signal that would end Setup goes to the wizard, so Setup lives to take its folder away.
void passOn(int signal) {
    if (wizardPid > 0)
        ::kill(static_cast<pid_t>(wizardPid), signal);
}

// This program's own file: /proc says which it is; without /proc (a bare chroot), the path it
// was started by.
std::string selfPath(const char* startedAs) {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length > 0)
        return std::string(path.data(), static_cast<std::size_t>(length));
    if (startedAs && std::strchr(startedAs, '/'))
        if (char* real = ::realpath(startedAs, nullptr)) {
            std::string resolved = real;
            std::free(real);
            return resolved;
        }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const std::string damaged =
        "Setup: the installer file is damaged or incomplete; download it again.\n"
        "Файл установки повреждён или неполон, установка невозможна. Загрузите установочный "
        "файл заново.";
    const auto block = ownPayloadBlock();
    const TableReading reading = readPayloadTable(block);
    const std::string self = selfPath(argc > 0 ? argv[0] : nullptr);
    const UniqueFd installer(self.empty() ? -1 : ::open(self.c_str(), O_RDONLY | O_CLOEXEC));
    if (!installer) {
        say("Setup: cannot read its own file (is /proc mounted?).");
        return 1;
    }
    if (!reading.ok) {
        say(damaged);
        return 1;
    }
    const PayloadTable& table = reading.table;
    if (const auto damage = checkPayload(installer.get(), table)) {
        say("Setup: " + *damage);
        say(damaged);
        return 1;
    }

    if (table.cLibrary.major != 0) {
        const std::optional<LibraryVersion> system = systemCLibrary();
        if (!system || *system < table.cLibrary) {
            say(cLibraryTooOld(table.cLibrary, system));
            return 1;
        }
    }

    const std::optional<std::size_t> at = blockOffset(installer.get(), table, block);
    if (!at) {
        say(damaged);
        return 1;
    }

    // The run-time folder first (private to the user, usually memory), then the temporary
    // folders, then the user's cache; a place that forbids running programs is passed over.
    std::vector<std::string> bases;
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
        if (const char* value = std::getenv(variable); value && value[0] == '/')
            bases.emplace_back(value);
    bases.emplace_back("/tmp");
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        bases.push_back(std::string(home) + "/.cache");
    std::optional<PrivateFolder> folder;
    for (const std::string& base : bases) {
        folder = makePrivateFolder(base);
        if (!folder)
            continue;
        if (unpackRuntime(installer.get(), table, folder->folder.get()))
            break;
        removePrivateFolder(*folder);
        folder.reset();
    }
    if (!folder) {
        say("Setup: no folder takes the installer's own files (is the disk full?).\n"
            "Setup: не удалось распаковать файлы программы установки (диск заполнен?).");
        return 1;
    }

    const std::string program = folder->path + std::string(kWizardEntry);
    std::vector<std::string> variables = {"QM_SETUP_INSTALLER=" + self,
                                          "QM_SETUP_BLOCK_AT=" + std::to_string(*at)};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QM_SETUP_INSTALLER=", 19) != 0 &&
            std::strncmp(*e, "QM_SETUP_BLOCK_AT=", 18) != 0)
            env.push_back(*e);
    for (std::string& v : variables)
        env.push_back(v.data());
    env.push_back(nullptr);
    std::vector<char*> args = {const_cast<char*>("Setup")};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);

    struct sigaction pass {};
    pass.sa_handler = passOn;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(signal, &pass, nullptr);
    pid_t wizard = 0;
    const int spawned =
        ::posix_spawn(&wizard, program.c_str(), nullptr, nullptr, args.data(), env.data());
    int status = 0;
    if (spawned == 0) {
        wizardPid = wizard;
        while (::waitpid(wizard, &status, 0) < 0 && errno == EINTR) {
        }
    }
    removePrivateFolder(*folder);
    if (spawned != 0) {
        say(std::string("Setup: the wizard does not start: ") + std::strerror(spawned));
        return 1;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
