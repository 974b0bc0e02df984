#include "setup/core/install.h"

#include "platform/fd_io.h"
#include "platform/shell.h"
#include "platform/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qm::setup {
namespace {

namespace fs = std::filesystem;

// Round(a / b) for b > 0, ties to even, as the progress wants it.
std::int64_t roundedQuotient(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    const std::int64_t twice = 2 * (a % b);
    if (twice > b || (twice == b && q % 2 != 0))
        return q + 1;
    return q;
}

std::string programPath(std::string_view installFolder, std::string_view name) {
    return std::string(installFolder) + "/" + std::string(name) + platform::kProgramSuffix;
}

// A path as the messages show it.
std::string inGuillemets(std::string_view path) {
    return "«" + std::string(path) + "»";
}

// The record as it stood before this install, to be put back when the install fails.
struct SavedRegistration {
    std::optional<platform::InstallRecord> record;
};

SavedRegistration saveRegistration(const platform::InstallRecords& records) {
    return {records.read(kRecordName)};
}

void restoreRegistration(platform::InstallRecords& records, const SavedRegistration& saved) {
    if (saved.record)
        records.save(kRecordName, *saved.record);
    else
        records.remove(kRecordName);
}

// Asked after an open with O_NOFOLLOW failed: the system says ELOOP or ENOTDIR for a link.
bool isLink(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The install folder, open without following a link at it or at its parent, and the user's own.
struct InstallFolder {
    platform::UniqueFd parent;
    platform::UniqueFd folder;
    std::string name;     // the folder's name in its parent
    bool created = false; // made by this install, so a failed one takes it away again
    std::string problem;
};

InstallFolder openInstallFolder(const std::string& installFolder) {
    InstallFolder result;
    const std::size_t slash = installFolder.rfind('/');
    std::string parent = slash == std::string::npos ? "." : installFolder.substr(0, slash);
    // A trailing '/' would make the parent's last step follow a link after all.
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    if (parent.empty())
        parent = "/";
    result.name = slash == std::string::npos ? installFolder : installFolder.substr(slash + 1);
    if (!platform::isPlainFileName(result.name)) {
        result.problem = "неверное имя папки " + inGuillemets(installFolder);
        return result;
    }

    result.parent =
        platform::UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!result.parent) {
        result.problem = isLink(AT_FDCWD, parent)
                             ? "папка " + inGuillemets(parent) + " является символической ссылкой"
                             : "папка " + inGuillemets(parent) + " недоступна";
        return result;
    }
    struct stat st {};
    if (::fstatat(result.parent.get(), result.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            result.problem = inGuillemets(installFolder) + " является символической ссылкой";
            return result;
        }
        if (!S_ISDIR(st.st_mode)) {
            result.problem = inGuillemets(installFolder) + " не является папкой";
            return result;
        }
    } else if (errno != ENOENT) {
        result.problem = "папка " + inGuillemets(installFolder) + " недоступна";
        return result;
    } else if (::mkdirat(result.parent.get(), result.name.c_str(), 0755) != 0) {
        result.problem = "папка " + inGuillemets(installFolder) + " не создана";
        return result;
    } else {
        result.created = true;
    }

    // Opened by name again: a link put in its place meanwhile is refused here.
    result.folder = platform::UniqueFd(::openat(result.parent.get(), result.name.c_str(),
                                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (result.folder && (::fstat(result.folder.get(), &st) != 0 || st.st_uid != ::geteuid())) {
        result.folder = platform::UniqueFd();
        result.problem =
            "папка " + inGuillemets(installFolder) + " принадлежит другому пользователю";
    } else if (!result.folder) {
        result.problem = isLink(result.parent.get(), result.name)
                             ? inGuillemets(installFolder) + " является символической ссылкой"
                             : "папка " + inGuillemets(installFolder) + " недоступна";
    }
    if (!result.folder && result.created)
        ::unlinkat(result.parent.get(), result.name.c_str(), AT_REMOVEDIR);
    return result;
}

} // namespace

bool writeRegistration(platform::InstallRecords& records, std::string_view installFolder,
                       std::string_view startMenuFolder) {
    platform::InstallRecord command;
    command.uninstallCommand = "\"" + programPath(installFolder, kUninstallerName) + "\"";
    records.save(kRecordName, command);
    platform::InstallRecord names;
    names.displayName = std::string(kProductName);
    names.menuFolder = std::string(startMenuFolder);
    return records.save(kRecordName, names);
}

std::int32_t progressStep(std::int64_t total) {
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, roundedQuotient(total, 100)));
}

int gaugeValue(std::int64_t done, std::int32_t step) {
    if (step <= 0 || done <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(100, roundedQuotient(done, step)));
}

void createShortcuts(const InstallChoice& choice, std::string_view notifierPath) {
    const std::string ext = platform::kLinkExtension;
    if (choice.createStartMenuEntries) {
        const std::string programs = platform::applicationsMenuFolder();
        if (!programs.empty()) {
            std::error_code ec;
            const std::string folder =
                platform::withTrailingSlash(programs) + choice.startMenuFolder;
            fs::create_directory(folder, ec);
            const std::string in = folder + "/";
            platform::writeShortcut(choice.installFolder, std::string(notifierPath),
                                    kShortcutDescription, in + choice.startMenuFolder + ext);
            platform::writeShortcut(
                choice.installFolder, programPath(choice.installFolder, kUninstallerName),
                kShortcutDescription, in + std::string(kUninstallLinkName) + ext);
            platform::writeShortcut(choice.installFolder,
                                    choice.installFolder + "/" + platform::kHelpFileName,
                                    kShortcutDescription, in + std::string(kHelpLinkName) + ext);
        }
    }
    if (choice.createDesktopIcon) {
        const std::string desktop = platform::desktopFolder();
        if (!desktop.empty())
            platform::writeShortcut(
                choice.installFolder, std::string(notifierPath), kShortcutDescription,
                platform::withTrailingSlash(desktop) + choice.startMenuFolder + ext);
    }
}

InstallResult install(const InstallChoice& choice, const PayloadTable& table,
                      const fs::path& installer, platform::InstallRecords& records,
                      const std::function<void(int)>& gauge) {
    InstallResult result;
    InstallFolder folder = openInstallFolder(choice.installFolder);
    if (!folder.folder) {
        result.problem = folder.problem;
        return result;
    }
    result.notifierPath = programPath(choice.installFolder, kNotifierName);
    const int dir = folder.folder.get();

    struct Target {
        std::string name;      // in the install folder
        std::string temporary; // the fresh file it is written to; empty once renamed or removed
        platform::UniqueFd fd;
        bool placed = false;
    };
    std::vector<Target> targets(table.entries.size());
    std::optional<SavedRegistration> savedRegistration;
    const auto fail = [&](std::string problem) {
        for (Target& t : targets) {
            t.fd = platform::UniqueFd();
            if (!t.temporary.empty())
                ::unlinkat(dir, t.temporary.c_str(), 0);
            // Files put into a folder of an earlier install stay: the old ones are gone.
            if (t.placed && folder.created)
                ::unlinkat(dir, t.name.c_str(), 0);
        }
        if (folder.created)
            ::unlinkat(folder.parent.get(), folder.name.c_str(), AT_REMOVEDIR);
        if (savedRegistration)
            restoreRegistration(records, *savedRegistration);
        result.problem = std::move(problem);
        result.filesWritten = 0;
        return std::move(result);
    };
    const auto where = [&](const Target& t) {
        return inGuillemets(choice.installFolder + "/" + t.name);
    };

    // Every target gets a fresh file before any is written, so that a folder that takes no new
    // file fails before the copy.
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const PayloadEntry& entry = table.entries[i];
        Target& t = targets[i];
        t.name = entry.name.starts_with('/') ? entry.name.substr(1) : entry.name;
        if (!platform::isPlainFileName(t.name))
            return fail("неверное имя файла " + inGuillemets(entry.name));
        struct stat st {};
        if (::fstatat(dir, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return fail("на месте файла " + where(t) + " стоит папка");
        const mode_t mode = (entry.flags & kEntryExecutable) ? 0755 : 0644;
        t.fd = platform::createTemporaryAt(dir, t.name, mode, t.temporary);
        if (!t.fd) {
            t.temporary.clear();
            return fail("файл " + where(t) + " не записан");
        }
    }

    const platform::UniqueFd source(::open(installer.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        return fail("файл установки " + inGuillemets(installer.string()) + " не читается");
    // Each entry starts where the previous one ended.
    auto position = static_cast<off_t>(table.dataOffset);

    const std::int32_t step = progressStep(table.totalChunks());
    std::int64_t done = 0;
    int shown = 0;
    const auto count = [&](std::int64_t chunks) {
        done += chunks;
        const int value = gaugeValue(done, step);
        if (value != shown) {
            shown = value;
            if (gauge)
                gauge(value);
        }
    };

    // Chunks are read and written a block of them at a time: the same bytes as one by one,
    // without a system call per chunk when a chunk is a byte or two.
    constexpr std::size_t kBlockBytes = 1 << 16;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const PayloadEntry& entry = table.entries[i];
        Target& t = targets[i];
        const std::uint64_t perBlock = std::max<std::uint64_t>(1, kBlockBytes / entry.chunk);
        buffer.resize(static_cast<std::size_t>(perBlock * entry.chunk));
        for (std::uint64_t left = entry.count; left > 0;) {
            const std::uint64_t chunks = std::min(left, perBlock);
            const std::size_t bytes = static_cast<std::size_t>(chunks * entry.chunk);
            if (!platform::readAllAt(source.get(), buffer.data(), bytes, position))
                return fail("файл установки " + inGuillemets(installer.string()) + " не читается");
            if (!platform::writeAll(t.fd.get(), buffer.data(), bytes))
                return fail("файл " + where(t) + " не записан");
            position += static_cast<off_t>(bytes);
            // The gauge moves chunk by chunk, as the copy counts them.
            for (std::uint64_t c = 0; c < chunks; ++c)
                count(1);
            left -= chunks;
        }
        // On the disk before it takes the place of the old file.
        if (::fsync(t.fd.get()) != 0 || !t.fd.close())
            return fail("файл " + where(t) + " не записан");
        ++result.filesWritten;
    }

    // Registered once the files are written, so that a failure before leaves nothing to take
    // back; taken back when a file cannot be put in its place.
    savedRegistration = saveRegistration(records);
    if (!writeRegistration(records, choice.installFolder, choice.startMenuFolder))
        return fail("сведения об установке не записаны");

    for (Target& t : targets) {
        if (::renameat(dir, t.temporary.c_str(), dir, t.name.c_str()) != 0)
            return fail("файл " + where(t) + " не записан");
        t.temporary.clear();
        t.placed = true;
    }

    result.installed = true;
    result.registered = true;
    result.folder = std::move(folder.folder);
    createShortcuts(choice, result.notifierPath);
    return result;
}

} // namespace qm::setup
