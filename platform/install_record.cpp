#include "platform/install_record.h"

#include "platform/fd_io.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// The folders above the records, as earlier versions laid them out (the names of the service they
// once imitated); records are looked for there so that an earlier installation is found.
constexpr std::array<const char*, 6> kRecordsFolder = {
    "HKEY_CURRENT_USER", "Software", "Microsoft", "Windows", "CurrentVersion", "Uninstall"};

// The stored names of the values, in the order the record's fields are written.
constexpr char kUninstallCommandValue[] = "UninstallString";
constexpr char kDisplayNameValue[] = "DisplayName";
constexpr char kMenuFolderValue[] = "Nazva_Papki";

// A value is a quoted path or a name; anything larger is not one of ours.
constexpr off_t kMaxValueBytes = 64 * 1024;

// Nothing a record holds lies deeper than this; the bound keeps a crafted tree from using up the
// stack or the descriptors.
constexpr int kMaxDepth = 16;

// A folder below `parent`, never a link; created (0700) when missing and `create`.
UniqueFd openFolderAt(int parent, const char* name, bool create) {
    UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd && errno == ENOENT && create && (::mkdirat(parent, name, 0700) == 0 || errno == EEXIST))
        fd = UniqueFd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd;
}

// The folder that holds the records; below the store root no link is followed.
UniqueFd openRecordsFolder(const fs::path& root, bool create) {
    if (root.empty())
        return UniqueFd();
    if (create) {
        std::error_code ec;
        fs::create_directories(root, ec);
    }
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const char* name : kRecordsFolder) {
        if (!folder)
            break;
        folder = openFolderAt(folder.get(), name, create);
    }
    return folder;
}

std::optional<std::string> readValue(int recordFd, const char* name) {
    const UniqueFd fd(::openat(recordFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxValueBytes)
        return std::nullopt;
    std::string value(static_cast<std::size_t>(st.st_size), '\0');
    if (!readAll(fd.get(), reinterpret_cast<std::uint8_t*>(value.data()), value.size()))
        return std::nullopt;
    return value;
}

} // namespace

fs::path defaultInstallRecordStore() {
    const fs::path data = userDataDir();
    return data.empty() ? data : data / "registry";
}

std::optional<InstallRecord> InstallRecords::read(std::string_view product) const {
    if (!isPlainFileName(product))
        return std::nullopt;
    const UniqueFd records = openRecordsFolder(root_, false);
    if (!records)
        return std::nullopt;
    const UniqueFd record = openFolderAt(records.get(), std::string(product).c_str(), false);
    if (!record)
        return std::nullopt;
    return InstallRecord{readValue(record.get(), kUninstallCommandValue),
                         readValue(record.get(), kDisplayNameValue),
                         readValue(record.get(), kMenuFolderValue)};
}

bool InstallRecords::save(std::string_view product, const InstallRecord& record) {
    if (!isPlainFileName(product))
        return false;
    const UniqueFd records = openRecordsFolder(root_, true);
    if (!records)
        return false;
    const UniqueFd folder = openFolderAt(records.get(), std::string(product).c_str(), true);
    if (!folder)
        return false;
    bool ok = true;
    const auto write = [&](const char* name, const std::optional<std::string>& value) {
        if (value && ok)
            ok = replaceFileAt(folder.get(), name, *value, 0644);
    };
    write(kUninstallCommandValue, record.uninstallCommand);
    write(kDisplayNameValue, record.displayName);
    write(kMenuFolderValue, record.menuFolder);
    return ok;
}

bool InstallRecords::remove(std::string_view product) {
    if (!isPlainFileName(product))
        return false;
    const UniqueFd records = openRecordsFolder(root_, false);
    if (!records)
        return false;
    const std::string name(product);
    {
        const UniqueFd record = openFolderAt(records.get(), name.c_str(), false);
        if (!record)
            return false;
        removeTreeAt(record.get(), TreeRemoval{.maxDepth = kMaxDepth});
    }
    return ::unlinkat(records.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace qm::platform
