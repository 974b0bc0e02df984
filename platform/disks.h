#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// The bytes an unprivileged user may still write on the disk that holds `folder`, asked of its
// nearest existing folder (the folder itself when it exists); nullopt when none can be asked.
std::optional<std::uint64_t> freeBytesOnDiskOf(const std::filesystem::path& folder);

// One mount as /proc/self/mountinfo lists it, its escapes (\040 and the like) undone.
struct MountEntry {
    std::string mountPoint;
    std::string fileSystem; // "ext4", "tmpfs", "overlay"
    std::string source;     // "/dev/sda2", "tmpfs", "overlay"
};

// The mount that holds the absolute, resolved `path`: the one with the longest mount point that
// contains it, the later line winning (it hides the earlier). nullopt when no line is readable.
std::optional<MountEntry> mountHolding(std::string_view mountinfoText, std::string_view path);

// The disk as a user recognises it: «mount point» and, in brackets, the file system's label
// when `labels` knows the source, else the source when it is a device, else the file system's
// type: "«/home» (/dev/sda2)", "«/media/u/USB» (USB)", "«/» (overlay)". Empty when no mount
// holds the path.
std::string diskDisplayName(std::string_view mountinfoText, std::string_view path,
                            const std::map<std::string, std::string>& labels = {});

// The same for a folder of this machine: its nearest existing folder, resolved, looked up in
// /proc/self/mountinfo, with the labels of /dev/disk/by-label. Both are read with bounds.
std::string diskDisplayNameOf(const std::filesystem::path& folder);

} // namespace qm::platform
