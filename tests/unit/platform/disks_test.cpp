/*
 * Checks how the disk holding a path is named and how much room it has. diskDisplayName takes a
 * mount table in the mountinfo layout, a path and a device-to-label map. It returns the covering
 * mount point in guillemets, followed in parentheses by the label, else the source device, else
 * the file system type; an unusable table gives an empty string. The second test runs the real
 * lookups on a folder not made yet and compares them with statvfs on the home folder above it.
 */
#include "platform/disks.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A mount table as a desktop machine lists it, with a container's overlay root beside it.
constexpr char kMountinfo[] =
    "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 8:3 / /home rw,relatime shared:2 - ext4 /dev/sda3 rw\n"
    "25 24 0:45 / /home/u/.cache rw,nosuid shared:3 - tmpfs tmpfs rw,size=1024k\n"
    "26 22 8:17 / /media/u/My\\040Stick rw,nosuid shared:4 - vfat /dev/sdb1 rw\n"
    "27 22 8:4 / /home2 rw shared:5 - ext4 /dev/mapper/data rw\n"
    "28 24 8:5 / /home rw shared:6 master:1 - xfs /dev/sdc1 rw\n"
    "this line is no mount\n"
    "29 22 0:50 / /truncated rw - ext4\n";

TEST(DiskDisplayName, TheMountPointAndItsLabelOrDeviceOrType) {
    // An empty label counts as none: /dev/sda2 maps to "" and the root rows still show the device.
    const std::map<std::string, std::string> labels = {{"/dev/sdb1", "STICK"}, {"/dev/sda2", ""}};
    struct Row {
        const char* name;
        const char* mountinfo;
        const char* path;
        const char* shown;
    } const rows[] = {
        {"the root disk by its device", kMountinfo, "/usr/lib", "«/» (/dev/sda2)"},
        {"a later mount over an earlier one wins", kMountinfo, "/home/u/Документы",
         "«/home» (/dev/sdc1)"},
        {"the mount point itself", kMountinfo, "/home", "«/home» (/dev/sdc1)"},
        {"a mount inside a mount", kMountinfo, "/home/u/.cache/x", "«/home/u/.cache» (tmpfs)"},
        {"a name that only starts like a mount point", kMountinfo, "/home2/x",
         "«/home2» (/dev/mapper/data)"},
        {"an escaped mount point, by its label", kMountinfo, "/media/u/My Stick/a",
         "«/media/u/My Stick» (STICK)"},
        {"a line cut short is passed over", kMountinfo, "/truncated/x", "«/» (/dev/sda2)"},
        {"a container's overlay root", "1 0 0:30 / / rw - overlay overlay rw,lowerdir=/a\n", "/opt",
         "«/» (overlay)"},
        {"no readable line", "garbage\n\n", "/opt", ""},
        {"an empty table", "", "/", ""},
    };
    // The row name goes into the failure message, so one loop reports each case separately.
    for (const Row& r : rows)
        EXPECT_EQ(diskDisplayName(r.mountinfo, r.path, labels), r.shown) << r.name;
}

TEST(DiskOfAFolder, FreeSpaceAndNameComeFromTheNearestExistingFolder) {
    qm::test::TempHome home;
    const fs::path missing = home.path() / "not/yet/made";
    struct statvfs info {};
    ASSERT_EQ(::statvfs(home.path().c_str(), &info), 0);
    // The folder is missing, so the answer has to come from an existing folder above it, here the
    // temporary home.
    const auto free = freeBytesOnDiskOf(missing);
    ASSERT_TRUE(free);
    // Another process may write meanwhile, so only the scale is compared.
    const std::uint64_t expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    // 64 << 20 is 67108864 bytes, 64 MiB, allowed in either direction.
    EXPECT_LE(*free, expected + (std::uint64_t{64} << 20));
    EXPECT_GE(*free + (std::uint64_t{64} << 20), expected);

    const std::string name = diskDisplayNameOf(missing);
    // The missing path and its existing ancestor must name the same disk, in the same «mount» (…)
    // shape.
    EXPECT_EQ(name, diskDisplayNameOf(home.path()));
    EXPECT_TRUE(name.starts_with("«/")) << name;
    EXPECT_TRUE(name.ends_with(")")) << name;
}

} // namespace
} // namespace qm::platform
