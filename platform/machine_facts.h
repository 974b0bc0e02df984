#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// The ways the drive identity reader can reach a drive, in their ordinal order.
enum class DriveQueryMethod : std::uint8_t {
    Auto,
    WindowsNt,
    Scsi,
    Windows9x,
    ByName,
    Aspi,
    ZeroRights,
    Wmi,
};

// IDENTIFY DEVICE data as the drive sends it: little-endian words, each text word holding its
// first character in the high byte.
using IdentifyData = std::array<std::uint8_t, 512>;

// What one way of reading a drive gives: the drive's own IDENTIFY DEVICE data, or texts only.
struct DiskIdentity {
    std::optional<IdentifyData> identify{};
    std::string serial{}; // 8-bit, as the source reports it (possibly hexadecimal)
    std::string model{};
    std::string revision{};
};

struct CpuidResult {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// The facts of the machine the computer identifier is made from. Every answer may be missing;
// nothing here throws or crashes when a source is absent (containers have no disks or DMI).
class MachineFacts {
public:
    virtual ~MachineFacts() = default;

    // Serial text of physical drive 0 as the storage stack reports it (storage property query).
    virtual std::optional<std::string> storageSerial() const = 0;

    // What `method` reads from the drive named "PhysicalDrive" + number. Auto and the
    // fall-back of ByName are the reader's own rules: asked here, Auto fails, and ByName
    // answers only for its pass-through requests.
    virtual std::optional<DiskIdentity> driveIdentity(DriveQueryMethod method,
                                                      std::string_view deviceName) const = 0;

    // IDENTIFY DEVICE data of drive 0 asked through the SCSI layer.
    virtual std::optional<IdentifyData> scsiIdentify() const = 0;

    virtual std::optional<CpuidResult> cpuid(std::uint32_t leaf) const = 0;

    // Hardware address of the first network adapter.
    virtual std::optional<std::array<std::uint8_t, 6>> adapterAddress() const = 0;

    // The BIOS date text as the firmware gives it.
    virtual std::optional<std::string> biosDate() const = 0;
};

// Linux: the disks of /sys/block that have a device and are not removable, in name order, are
// "PhysicalDrive0", "PhysicalDrive1"...; serials from sysfs and the udev database, IDENTIFY
// through HDIO_GET_IDENTITY and SG_IO; the adapter from /sys/class/net; the BIOS date from DMI.
// `root` stands for "/" so tests can lay out a tree of their own.
class LinuxMachineFacts final : public MachineFacts {
public:
    explicit LinuxMachineFacts(std::filesystem::path root = "/");

    std::optional<std::string> storageSerial() const override;
    std::optional<DiskIdentity> driveIdentity(DriveQueryMethod method,
                                              std::string_view deviceName) const override;
    std::optional<IdentifyData> scsiIdentify() const override;
    std::optional<CpuidResult> cpuid(std::uint32_t leaf) const override;
    std::optional<std::array<std::uint8_t, 6>> adapterAddress() const override;
    std::optional<std::string> biosDate() const override;

private:
    std::filesystem::path root_;
};

// The facts of the machine this program runs on.
std::unique_ptr<MachineFacts> systemMachineFacts();

} // namespace qm::platform
