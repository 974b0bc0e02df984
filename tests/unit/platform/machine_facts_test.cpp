/*
 * Checks LinuxMachineFacts, which gathers hardware identity from a root folder laid out like /sys,
 * /run and /dev. The FakeRoot fixture makes a fresh temporary root per test, fills it through put
 * and makeDir, and deletes it afterwards. Each test builds a LinuxMachineFacts on that root and
 * asks for the storage serial, per-drive identity by query method, the adapter address or the BIOS
 * date; an empty root yields nothing.
 */
#include "platform/machine_facts.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// A root laid out like /sys, /run and /dev of some machine, in a temporary folder.
class FakeRoot : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable string, and it
    // becomes the root only on success.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qm-facts-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // Parent folders are made first, so any path below the root can be written in one call.
    void put(const std::string& path, std::string_view content) {
        const fs::path file = root_ / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    void makeDir(const std::string& path) { fs::create_directories(root_ / path); }

    // sda and sdb are fixed disks; loop0 has no device and sr0 is removable.
    void layOutDisks() {
        // loop0 has no device folder and sr0 is marked removable; the tests expect neither to
        // count as a fixed disk.
        makeDir("sys/block/loop0");
        makeDir("sys/block/sr0/device");
        put("sys/block/sr0/removable", "1\n");
        makeDir("sys/block/sdb/device");
        put("sys/block/sdb/removable", "0\n");
        put("sys/block/sdb/device/serial", "SDB-SERIAL\n");
        put("sys/block/sdb/dev", "8:16\n");
        makeDir("sys/block/sda/device");
        put("sys/block/sda/removable", "0\n");
        put("sys/block/sda/dev", "8:0\n");
        // The length 12 is given because the literal holds zero bytes that would otherwise end it.
        put("sys/block/sda/device/vpd_pg80", std::string("\0\x80\0\x08ZA1B2C3D", 12));
        put("sys/block/sda/device/model", "ST1000DM003-1ER1\n");
        put("sys/block/sda/device/rev", "CC45\n");
        // Named after sda's dev number 8:0, so this record belongs to sda; sdb at 8:16 gets none.
        put("run/udev/data/b8:0", "S:disk/by-id/x\nE:ID_MODEL=ST1000DM003\nE:ID_SERIAL_SHORT=Z1D2"
                                  "\nE:ID_REVISION=CC45\n");
        // A plain file where the device node would be, so requests sent to the drive itself get no
        // answer.
        put("dev/sda", "not a device");
    }

    fs::path root_;
};

TEST_F(FakeRoot, NothingThereGivesNothing) {
    const LinuxMachineFacts facts(root_);
    EXPECT_EQ(facts.storageSerial(), std::nullopt);
    EXPECT_EQ(facts.scsiIdentify(), std::nullopt);
    EXPECT_EQ(facts.adapterAddress(), std::nullopt);
    EXPECT_EQ(facts.biosDate(), std::nullopt);
    for (int k = 0; k < 8; ++k)
        EXPECT_FALSE(facts.driveIdentity(static_cast<DriveQueryMethod>(k), "PhysicalDrive0"));
}

TEST_F(FakeRoot, FirstFixedDiskIsDriveZero) {
    layOutDisks();
    const LinuxMachineFacts facts(root_);
    // Though sdb was laid out first, the serial comes from sda's serial page, not from sdb's
    // serial attribute.
    EXPECT_EQ(facts.storageSerial(), "ZA1B2C3D");

    // ZeroRights takes model, revision and serial from sysfs files and reports no identify data.
    const auto sda = facts.driveIdentity(DriveQueryMethod::ZeroRights, "PhysicalDrive0");
    ASSERT_TRUE(sda);
    EXPECT_FALSE(sda->identify);
    EXPECT_EQ(sda->serial, "ZA1B2C3D");
    EXPECT_EQ(sda->model, "ST1000DM003-1ER1");
    EXPECT_EQ(sda->revision, "CC45");

    // The drive name matches regardless of case; number 0 is sda and number 1 is sdb.
    const auto sdb = facts.driveIdentity(DriveQueryMethod::ZeroRights, "physicaldrive1");
    ASSERT_TRUE(sdb);
    EXPECT_EQ(sdb->serial, "SDB-SERIAL");
    // Only a PhysicalDriveN name with a number is accepted; there is no third fixed disk, and a
    // kernel name or a bare prefix is refused.
    EXPECT_FALSE(facts.driveIdentity(DriveQueryMethod::ZeroRights, "PhysicalDrive2"));
    EXPECT_FALSE(facts.driveIdentity(DriveQueryMethod::ZeroRights, "sda"));
    EXPECT_FALSE(facts.driveIdentity(DriveQueryMethod::ZeroRights, "PhysicalDrive"));

    // Wmi answers from the udev record, so its serial and model differ from the sysfs ones above.
    const auto wmi = facts.driveIdentity(DriveQueryMethod::Wmi, "PhysicalDrive0");
    ASSERT_TRUE(wmi);
    EXPECT_EQ(wmi->serial, "Z1D2");
    EXPECT_EQ(wmi->model, "ST1000DM003");
    EXPECT_FALSE(facts.driveIdentity(DriveQueryMethod::Wmi, "PhysicalDrive1")); // no udev record

    // A node that takes no drive requests, and the methods with nothing behind them here.
    for (auto method :
         {DriveQueryMethod::Auto, DriveQueryMethod::WindowsNt, DriveQueryMethod::Scsi,
          DriveQueryMethod::Windows9x, DriveQueryMethod::ByName, DriveQueryMethod::Aspi})
        EXPECT_FALSE(facts.driveIdentity(method, "PhysicalDrive0"));
    EXPECT_EQ(facts.scsiIdentify(), std::nullopt);
}

TEST_F(FakeRoot, SerialSources) {
    struct Row {
        const char* name;
        std::string file;
        std::string content;
        std::string serial;
    } rows[] = {
        {"serial page cut at its zero", "device/vpd_pg80",
         std::string("\0\x80\0\x06"
                     "AB\0\0\0\0",
                     10),
         "AB"},
        {"serial page longer than the file", "device/vpd_pg80", std::string("\0\x80\0\x40XYZ", 7),
         "XYZ"},
        {"NVMe attribute", "device/serial", "S4EWNX0N123456     \n", "S4EWNX0N123456     "},
        {"virtio attribute", "serial", "906632912124832", "906632912124832"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The sys tree is wiped each time so only the current row's file sits under vda.
        fs::remove_all(root_ / "sys");
        makeDir("sys/block/vda/device");
        put("sys/block/vda/" + r.file, r.content);
        EXPECT_EQ(LinuxMachineFacts(root_).storageSerial(), r.serial);
    }
}

TEST_F(FakeRoot, AdapterThatStaysTheSame) {
    put("sys/class/net/lo/type", "772\n");
    put("sys/class/net/lo/address", "00:00:00:00:00:00\n");
    put("sys/class/net/bad0/address", "zz:00:00:00:00:01\n");
    put("sys/class/net/eth0/address", "8a:1f:95:b9:9f:fa\n");
    put("sys/class/net/eth0/addr_assign_type", "1\n"); // made up at boot
    put("sys/class/net/virbr0/address", "02:42:ac:11:00:01\n");
    put("sys/class/net/virbr0/addr_assign_type", "3\n");
    put("sys/class/net/wlp2s0/address", "00:1a:2b:3c:4d:5e\n");
    makeDir("sys/class/net/wlp2s0/device");

    using Address = std::array<std::uint8_t, 6>;
    // wlp2s0 has a device folder and wins; lo and bad0 are never chosen.
    EXPECT_EQ(LinuxMachineFacts(root_).adapterAddress(),
              (Address{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    fs::remove_all(root_ / "sys/class/net/wlp2s0");
    // With it gone, virbr0 is preferred to eth0.
    EXPECT_EQ(LinuxMachineFacts(root_).adapterAddress(),
              (Address{0x02, 0x42, 0xAC, 0x11, 0x00, 0x01}));
    fs::remove_all(root_ / "sys/class/net/virbr0");
    EXPECT_EQ(LinuxMachineFacts(root_).adapterAddress(),
              (Address{0x8A, 0x1F, 0x95, 0xB9, 0x9F, 0xFA}));
}

TEST_F(FakeRoot, BiosDate) {
    put("sys/class/dmi/id/bios_date", "03/14/2019\n");
    // The date text comes back as stored, without the trailing newline.
    EXPECT_EQ(LinuxMachineFacts(root_).biosDate(), "03/14/2019");
}

} // namespace
} // namespace qm::platform
