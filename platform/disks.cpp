/*
 * Answers two questions about the disk behind a folder: how many bytes remain writable, and a name
 * for it that a user recognises. Both start from the folder's nearest existing ancestor, resolved.
 * The name comes from scanning /proc/self/mountinfo line by line. Each line is split into fields
 * and unescaped, and the longest mount point that holds the path is kept. A label from
 * /dev/disk/by-label is preferred when its device matches the mount's source. Reads of both the
 * table and the label folder are bounded.
 */
#include "platform/disks.h"

#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A mount table of thousands of lines stays far below this; the rest is not read.
constexpr std::size_t kMaxMountinfoBytes = 4 << 20;
// Labels looked at; a machine has a handful.
constexpr int kMaxLabels = 1024;

// The nearest folder of `folder` (itself included) that exists, resolved; empty when none does.
fs::path nearestExistingFolder(const fs::path& folder) {
    // The error_code overloads keep every filesystem call from throwing; any failure ends in an
    // empty path.
    std::error_code ec;
    fs::path at = folder.is_absolute() ? folder : fs::absolute(folder, ec);
    if (ec)
        return {};
    // Climbs one parent per step. With only /home/u present, /home/u/new/sub resolves to /home/u.
    // After the root, which has no relative path, the loop gives up with an empty path.
    for (;;) {
        if (fs::is_directory(at, ec))
            return fs::canonical(at, ec);
        if (!at.has_relative_path())
            return {};
        at = at.parent_path();
    }
}

// Undoes the octal escapes mountinfo writes for space, tab, newline and backslash.
std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash, all within the field. Its digits
        // are read as octal: "\040" gives (0<<6)|(4<<3)|0 = 32, a space. A backslash not followed
        // by three octal digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const auto digit = [&](std::size_t k) {
                return field[i + k] >= '0' && field[i + k] <= '7';
            };
            if (digit(1) && digit(2) && digit(3)) {
                out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) |
                                                ((field[i + 2] - '0') << 3) |
                                                (field[i + 3] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Runs of spaces separate fields, so no field is ever empty; the last field runs to the end of the
// line.
std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    while (!line.empty()) {
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        const std::size_t end = line.find(' ');
        fields.push_back(line.substr(0, end));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    }
    return fields;
}

// "id parent major:minor root mountpoint options [optional...] - fstype source superoptions"
std::optional<MountEntry> parseLine(std::string_view line) {
    const std::vector<std::string_view> fields = fieldsOf(line);
    // Fields 0 to 5 are fixed, so the search for the "-" separator starts at 6, after which come
    // the optional fields. A line without "-" ends with dash equal to the field count and is
    // refused below.
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-")
        ++dash;
    // The mount point (field 4) must be absolute, and both the file system type and the source
    // must follow the separator.
    if (fields.size() < 5 || dash + 2 >= fields.size() || !fields[4].starts_with('/'))
        return std::nullopt;
    return MountEntry{unescaped(fields[4]), unescaped(fields[dash + 1]),
                      unescaped(fields[dash + 2])};
}

bool contains(std::string_view mountPoint, std::string_view path) {
    // The root holds every absolute path; any other mount point needs a '/' boundary, so /home
    // holds /home/u but not /homework.
    if (mountPoint == "/")
        return path.starts_with('/');
    return path.starts_with(mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// Gives back an empty string when the file cannot be opened. It reads no more than `limit` bytes,
// retries on EINTR, and on an error or end of file keeps what was already read.
std::string readBounded(const char* file, std::size_t limit) {
    const UniqueFd fd(::open(file, O_RDONLY | O_CLOEXEC));
    std::string text;
    if (!fd)
        return text;
    char buffer[16384];
    while (text.size() < limit) {
        const ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Device → label, from the links of /dev/disk/by-label (their names escape as \x20).
std::map<std::string, std::string> deviceLabels() {
    std::map<std::string, std::string> labels;
    std::error_code ec;
    fs::directory_iterator it("/dev/disk/by-label", ec);
    for (int n = 0; !ec && it != fs::directory_iterator() && n < kMaxLabels;
         it.increment(ec), ++n) {
        // A link that cannot be resolved is skipped. The error is cleared so that the loop's own
        // check does not end the listing.
        const fs::path device = fs::canonical(it->path(), ec);
        if (ec) {
            ec.clear();
            continue;
        }
        std::string label;
        const std::string name = it->path().filename().string();
        for (std::size_t i = 0; i < name.size(); ++i) {
            // Both hex digits must be present and valid: "My\x20Disk" becomes "My Disk". Anything
            // else is copied as it stands.
            if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
                const std::string hex = name.substr(i + 2, 2);
                if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
                    label.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
                    i += 3;
                    continue;
                }
            }
            label.push_back(name[i]);
        }
        labels[device.string()] = label;
    }
    return labels;
}

} // namespace

std::optional<std::uint64_t> freeBytesOnDiskOf(const fs::path& folder) {
    const fs::path at = nearestExistingFolder(folder);
    struct statvfs info {};
    if (at.empty() || ::statvfs(at.c_str(), &info) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. For example,
    // 1000 blocks of 4096 bytes give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<MountEntry> mountHolding(std::string_view mountinfoText, std::string_view path) {
    std::optional<MountEntry> found;
    while (!mountinfoText.empty()) {
        const std::size_t end = mountinfoText.find('\n');
        const std::string_view line = mountinfoText.substr(0, end);
        mountinfoText.remove_prefix(end == std::string_view::npos ? mountinfoText.size() : end + 1);
        std::optional<MountEntry> entry = parseLine(line);
        if (entry && contains(entry->mountPoint, path) &&
            (!found || entry->mountPoint.size() >= found->mountPoint.size()))
            found = std::move(entry);
    }
    return found;
}

std::string diskDisplayName(std::string_view mountinfoText, std::string_view path,
                            const std::map<std::string, std::string>& labels) {
    const std::optional<MountEntry> mount = mountHolding(mountinfoText, path);
    if (!mount)
        return {};
    std::string what = mount->fileSystem;
    // An empty label does not count, so the device path or the file system type is used instead.
    if (const auto label = labels.find(mount->source);
        label != labels.end() && !label->second.empty())
        what = label->second;
    else if (mount->source.starts_with("/dev/"))
        what = mount->source;
    return "«" + mount->mountPoint + "» (" + what + ")";
}

std::string diskDisplayNameOf(const fs::path& folder) {
    const fs::path at = nearestExistingFolder(folder);
    if (at.empty())
        return {};
    const std::string mountinfo = readBounded("/proc/self/mountinfo", kMaxMountinfoBytes);
    std::map<std::string, std::string> labels = deviceLabels();
    // The table names a device as it was mounted (/dev/mapper/x, /dev/disk/by-uuid/…); the
    // labels are keyed by the device itself.
    if (const auto mount = mountHolding(mountinfo, at.string());
        mount && mount->source.starts_with('/')) {
        std::error_code ec;
        const fs::path device = fs::canonical(mount->source, ec);
        if (!ec && labels.contains(device.string()))
            labels[mount->source] = labels[device.string()];
    }
    return diskDisplayName(mountinfo, at.string(), labels);
}

} // namespace qm::platform
