#include "setup/core/install.h"

#include "platform/fd_io.h"
#include "platform/shell.h"
#include "platform/unique_fd.h"
#include "setup/core/payload.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <map>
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

namespace {

// The folders below the install folder that the payload's names run through ("lib",
// "plugins/platforms"), each opened through the one above it without following a link and
// checked to be the user's own; made when missing, and taken away again by a failed install.
class Subfolders {
public:
    explicit Subfolders(int top) : top_(top) {}
    Subfolders(const Subfolders&) = delete;
    Subfolders& operator=(const Subfolders&) = delete;

    // The folder that holds an entry, by the entry's name parts; -1 when it cannot be had, and
    // `problem` says why.
    int holder(const std::vector<std::string>& parts, std::string& problem) {
        int dir = top_;
        std::string path;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            path += "/" + parts[i];
            if (const auto found = open_.find(path); found != open_.end()) {
                dir = found->second.get();
                continue;
            }
            bool made = false;
            struct stat st {};
            if (::fstatat(dir, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT || ::mkdirat(dir, parts[i].c_str(), 0755) != 0) {
                    problem = "папка «…" + path + "» не создана";
                    return -1;
                }
                made = true;
            }
            platform::UniqueFd fd(
                ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
                problem = isLink(dir, parts[i]) ? "«…" + path + "» является символической ссылкой"
                                                : "папка «…" + path + "» недоступна или чужая";
                if (made)
                    ::unlinkat(dir, parts[i].c_str(), AT_REMOVEDIR);
                return -1;
            }
            if (made)
                made_.push_back({dir, parts[i]});
            dir = fd.get();
            open_.emplace(path, std::move(fd));
        }
        return dir;
    }

    // Takes away the folders this install made, deepest first; one that is not empty stays.
    void removeMade() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it)
            ::unlinkat(it->first, it->second.c_str(), AT_REMOVEDIR);
        made_.clear();
    }

private:
    int top_;
    std::map<std::string, platform::UniqueFd> open_;
    std::vector<std::pair<int, std::string>> made_; // the folder it is in, its name
};

// Files an earlier version put into the install folder that this one keeps elsewhere.
constexpr std::string_view kFormerFiles[] = {"libcrypto.so.3", "libssl.so.3"};

} // namespace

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
    const int top = folder.folder.get();
    Subfolders subfolders(top);

    struct Target {
        std::size_t entry = 0;
        int dir = -1;          // the folder it goes into
        std::string name;      // in that folder
        std::string shown;     // its path below the install folder, for the messages
        std::string temporary; // the fresh file it is written to; empty once renamed or removed
        platform::UniqueFd fd;
        bool placed = false;
    };
    std::vector<Target> targets;
    targets.reserve(table.entries.size());
    std::optional<SavedRegistration> savedRegistration;
    const auto fail = [&](std::string problem) {
        for (Target& t : targets) {
            t.fd = platform::UniqueFd();
            if (!t.temporary.empty())
                ::unlinkat(t.dir, t.temporary.c_str(), 0);
            // Files put into a folder of an earlier install stay: the old ones are gone.
            if (t.placed && folder.created)
                ::unlinkat(t.dir, t.name.c_str(), 0);
        }
        subfolders.removeMade();
        if (folder.created)
            ::unlinkat(folder.parent.get(), folder.name.c_str(), AT_REMOVEDIR);
        if (savedRegistration)
            restoreRegistration(records, *savedRegistration);
        result.problem = std::move(problem);
        result.filesWritten = 0;
        return std::move(result);
    };
    const auto where = [&](const Target& t) {
        return inGuillemets(choice.installFolder + t.shown);
    };

    // Every target gets a fresh file before any is written, so that a folder that takes no new
    // file fails before the copy.
    std::int64_t totalChunks = 0;
    for (std::size_t i = 0; i < table.entries.size(); ++i) {
        const PayloadEntry& entry = table.entries[i];
        if (!entry.installed())
            continue;
        const std::vector<std::string> parts = entryNameParts(entry.name);
        if (parts.empty())
            return fail("неверное имя файла " + inGuillemets(entry.name));
        Target& t = targets.emplace_back();
        t.entry = i;
        t.name = parts.back();
        t.shown = entry.name;
        std::string problem;
        t.dir = subfolders.holder(parts, problem);
        if (t.dir < 0) {
            targets.pop_back();
            return fail(problem);
        }
        struct stat st {};
        if (::fstatat(t.dir, t.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            return fail("на месте файла " + where(t) + " стоит папка");
        const mode_t mode = (entry.flags & kEntryExecutable) ? 0755 : 0644;
        t.fd = platform::createTemporaryAt(t.dir, t.name, mode, t.temporary);
        if (!t.fd) {
            t.temporary.clear();
            return fail("файл " + where(t) + " не записан");
        }
        totalChunks += entry.count;
    }

    const platform::UniqueFd source(::open(installer.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        return fail("файл установки " + inGuillemets(installer.string()) + " не читается");

    const std::int32_t step = progressStep(totalChunks);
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

    for (Target& t : targets) {
        const PayloadEntry& entry = table.entries[t.entry];
        // The gauge moves chunk by chunk, as the copy counts them.
        std::uint64_t bytes = 0;
        const Unpacked unpacked =
            unpackEntry(source.get(), table, t.entry, [&](std::span<const std::uint8_t> piece) {
                if (!platform::writeAll(t.fd.get(), piece.data(), piece.size()))
                    return false;
                const std::uint64_t before = bytes / entry.chunk;
                bytes += piece.size();
                for (std::uint64_t c = before; c < bytes / entry.chunk; ++c)
                    count(1);
                return true;
            });
        if (unpacked == Unpacked::ReadFailed)
            return fail("файл установки " + inGuillemets(installer.string()) + " не читается");
        if (unpacked == Unpacked::Damaged)
            return fail("файл установки " + inGuillemets(installer.string()) + " повреждён");
        // On the disk before it takes the place of the old file.
        if (unpacked != Unpacked::Done || ::fsync(t.fd.get()) != 0 || !t.fd.close())
            return fail("файл " + where(t) + " не записан");
        ++result.filesWritten;
    }

    // Registered once the files are written, so that a failure before leaves nothing to take
    // back; taken back when a file cannot be put in its place.
    savedRegistration = saveRegistration(records);
    if (!writeRegistration(records, choice.installFolder, choice.startMenuFolder))
        return fail("сведения об установке не записаны");

    for (Target& t : targets) {
        if (::renameat(t.dir, t.temporary.c_str(), t.dir, t.name.c_str()) != 0)
            return fail("файл " + where(t) + " не записан");
        t.temporary.clear();
        t.placed = true;
    }
    for (const std::string_view former : kFormerFiles) {
        struct stat st {};
        if (::fstatat(top, std::string(former).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            ::unlinkat(top, std::string(former).c_str(), 0);
    }

    result.installed = true;
    result.registered = true;
    result.folder = std::move(folder.folder);
    createShortcuts(choice, result.notifierPath);
    return result;
}

} // namespace qm::setup
