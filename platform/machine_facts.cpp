#include "machine_facts.h"

#include "platform/unique_fd.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qm::platform {
namespace {

namespace fs = std::filesystem;

// Sysfs and udev files are small; the bound keeps a strange file from costing memory.
std::optional<std::string> readSmallFile(const fs::path& path, std::size_t limit = 64 * 1024) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string data(limit, '\0');
    in.read(data.data(), static_cast<std::streamsize>(limit));
    if (in.bad())
        return std::nullopt;
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

// A sysfs attribute: its text up to the end of the first line.
std::optional<std::string> readAttribute(const fs::path& path) {
    auto text = readSmallFile(path, 4096);
    if (!text)
        return std::nullopt;
    const auto end = text->find_first_of(std::string_view("\n\0", 2));
    if (end != std::string::npos)
        text->resize(end);
    return text;
}

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::vector<std::string> entryNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Disks with a device behind them (no loop, RAM, mapper or RAID volumes) that are not
// removable (no optical drives, card readers or sticks that come and go), in name order.
std::vector<std::string> physicalDisks(const fs::path& root) {
    std::vector<std::string> disks;
    const fs::path block = root / "sys/block";
    for (const auto& name : entryNames(block)) {
        if (!pathExists(block / name / "device"))
            continue;
        if (readAttribute(block / name / "removable").value_or("0") != "0")
            continue;
        disks.push_back(name);
    }
    return disks;
}

// "PhysicalDrive" + number (any case, as Windows accepts it) to the disk of that number.
std::optional<std::string> diskByDeviceName(const fs::path& root, std::string_view deviceName) {
    constexpr std::string_view kPrefix = "physicaldrive";
    if (deviceName.size() <= kPrefix.size() || deviceName.size() > kPrefix.size() + 3)
        return std::nullopt;
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        char c = deviceName[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kPrefix[i])
            return std::nullopt;
    }
    std::size_t number = 0;
    for (char c : deviceName.substr(kPrefix.size())) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    const auto disks = physicalDisks(root);
    if (number >= disks.size())
        return std::nullopt;
    return disks[number];
}

fs::path deviceNode(const fs::path& root, std::string name) {
    std::replace(name.begin(), name.end(), '!', '/'); // sysfs spells "cciss/c0d0" "cciss!c0d0"
    return root / "dev" / name;
}

// SCSI unit serial number page: page code 0x80, a 16-bit length, then the serial.
std::optional<std::string> serialFromVpdPage80(std::string_view page) {
    if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80)
        return std::nullopt;
    const std::size_t declared =
        (static_cast<std::size_t>(static_cast<unsigned char>(page[2])) << 8) |
        static_cast<unsigned char>(page[3]);
    std::string serial(page.substr(4, std::min(declared, page.size() - 4)));
    if (const auto nul = serial.find('\0'); nul != std::string::npos)
        serial.resize(nul);
    return serial;
}

// The serial the storage stack reports: the SCSI serial page (SATA and SAS disks), else the
// serial attribute of NVMe and virtio disks. Empty when the disk has none.
std::string storageSerialOf(const fs::path& root, const std::string& disk) {
    const fs::path dir = root / "sys/block" / disk;
    if (auto page = readSmallFile(dir / "device/vpd_pg80", 4096))
        if (auto serial = serialFromVpdPage80(*page))
            return *serial;
    if (auto serial = readAttribute(dir / "device/serial"))
        return *serial;
    return readAttribute(dir / "serial").value_or(std::string());
}

// The udev database record of a block device: its "E:KEY=VALUE" lines.
std::optional<std::vector<std::pair<std::string, std::string>>>
udevProperties(const fs::path& root, const std::string& disk) {
    const auto numbers = readAttribute(root / "sys/block" / disk / "dev");
    if (!numbers || numbers->empty())
        return std::nullopt;
    const auto record = readSmallFile(root / "run/udev/data" / ("b" + *numbers));
    if (!record)
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> properties;
    std::size_t pos = 0;
    while (pos < record->size()) {
        auto end = record->find('\n', pos);
        if (end == std::string::npos)
            end = record->size();
        const std::string_view line(record->data() + pos, end - pos);
        if (line.starts_with("E:")) {
            const auto eq = line.find('=');
            if (eq != std::string_view::npos)
                properties.emplace_back(line.substr(2, eq - 2), line.substr(eq + 1));
        }
        pos = end + 1;
    }
    return properties;
}

std::string property(const std::vector<std::pair<std::string, std::string>>& properties,
                     std::string_view key) {
    for (const auto& [k, v] : properties)
        if (k == key)
            return v;
    return {};
}

std::optional<IdentifyData> hdioIdentify(const fs::path& node) {
    const UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    IdentifyData data{};
    if (::ioctl(fd.get(), HDIO_GET_IDENTITY, data.data()) != 0)
        return std::nullopt;
    return data;
}

// IDENTIFY DEVICE wrapped in ATA PASS-THROUGH (16), the way SCSI-attached ATA disks take it.
std::optional<IdentifyData> sgIoIdentify(const fs::path& node) {
    const UniqueFd fd(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return std::nullopt;
    IdentifyData data{};
    std::array<unsigned char, 16> cdb{};
    cdb[0] = 0x85;   // ATA PASS-THROUGH (16)
    cdb[1] = 4 << 1; // PIO data-in
    cdb[2] = 0x0E;   // from the device, in blocks, length in the sector count
    cdb[6] = 1;      // one block
    cdb[14] = 0xEC;  // IDENTIFY DEVICE
    std::array<unsigned char, 32> sense{};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = static_cast<unsigned char>(cdb.size());
    io.mx_sb_len = static_cast<unsigned char>(sense.size());
    io.dxfer_len = static_cast<unsigned int>(data.size());
    io.dxferp = data.data();
    io.cmdp = cdb.data();
    io.sbp = sense.data();
    io.timeout = 3000; // ms
    if (::ioctl(fd.get(), SG_IO, &io) != 0)
        return std::nullopt;
    if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK || io.resid != 0)
        return std::nullopt;
    return data;
}

std::optional<std::array<std::uint8_t, 6>> parseHardwareAddress(std::string_view text) {
    if (text.size() != 17)
        return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::array<std::uint8_t, 6> address{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int hi = nibble(text[i * 3]);
        const int lo = nibble(text[i * 3 + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':'))
            return std::nullopt;
        address[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return address;
}

} // namespace

LinuxMachineFacts::LinuxMachineFacts(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::string> LinuxMachineFacts::storageSerial() const {
    const auto disks = physicalDisks(root_);
    if (disks.empty())
        return std::nullopt;
    return storageSerialOf(root_, disks.front());
}

std::optional<DiskIdentity> LinuxMachineFacts::driveIdentity(DriveQueryMethod method,
                                                             std::string_view deviceName) const {
    const auto disk = diskByDeviceName(root_, deviceName);
    if (!disk)
        return std::nullopt;
    const fs::path dir = root_ / "sys/block" / *disk;
    switch (method) {
    case DriveQueryMethod::WindowsNt:
        if (auto data = hdioIdentify(deviceNode(root_, *disk)))
            return DiskIdentity{.identify = data};
        return std::nullopt;
    case DriveQueryMethod::Scsi:
        if (auto data = sgIoIdentify(deviceNode(root_, *disk)))
            return DiskIdentity{.identify = data};
        return std::nullopt;
    case DriveQueryMethod::ByName:
        if (auto data = sgIoIdentify(deviceNode(root_, *disk)))
            return DiskIdentity{.identify = data};
        if (auto data = hdioIdentify(deviceNode(root_, *disk)))
            return DiskIdentity{.identify = data};
        return std::nullopt;
    case DriveQueryMethod::ZeroRights: {
        DiskIdentity identity;
        identity.serial = storageSerialOf(root_, *disk);
        identity.model = readAttribute(dir / "device/model").value_or(std::string());
        identity.revision =
            readAttribute(dir / "device/rev")
                .value_or(readAttribute(dir / "device/firmware_rev").value_or(std::string()));
        return identity;
    }
    case DriveQueryMethod::Wmi: {
        const auto properties = udevProperties(root_, *disk);
        if (!properties)
            return std::nullopt;
        DiskIdentity identity;
        identity.serial = property(*properties, "ID_SERIAL_SHORT");
        if (identity.serial.empty())
            identity.serial = property(*properties, "ID_SCSI_SERIAL");
        identity.model = property(*properties, "ID_MODEL");
        identity.revision = property(*properties, "ID_REVISION");
        return identity;
    }
    case DriveQueryMethod::Auto:      // resolved by the reader
    case DriveQueryMethod::Windows9x: // direct port access: none here
    case DriveQueryMethod::Aspi:      // no ASPI layer here
        break;
    }
    return std::nullopt;
}

std::optional<IdentifyData> LinuxMachineFacts::scsiIdentify() const {
    const auto disks = physicalDisks(root_);
    if (disks.empty())
        return std::nullopt;
    return sgIoIdentify(deviceNode(root_, disks.front()));
}

std::optional<CpuidResult> LinuxMachineFacts::cpuid(std::uint32_t leaf) const {
#if defined(__x86_64__) || defined(__i386__)
    CpuidResult r;
    if (__get_cpuid(leaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0)
        return std::nullopt;
    return r;
#else
    (void)leaf;
    return std::nullopt;
#endif
}

// The first adapter by a rule that gives the same one at every start: adapters with a device
// behind them first, then virtual ones with a fixed address, then those whose address is made
// up at each boot; within a rank, by name. Loopback and all-zero addresses do not count.
std::optional<std::array<std::uint8_t, 6>> LinuxMachineFacts::adapterAddress() const {
    const fs::path net = root_ / "sys/class/net";
    std::optional<std::tuple<int, std::string, std::array<std::uint8_t, 6>>> best;
    for (const auto& name : entryNames(net)) {
        const fs::path dir = net / name;
        if (name == "lo" || readAttribute(dir / "type").value_or("") == "772")
            continue;
        const auto text = readAttribute(dir / "address");
        const auto address = text ? parseHardwareAddress(*text) : std::nullopt;
        if (!address || *address == std::array<std::uint8_t, 6>{})
            continue;
        int rank = 0;
        if (!pathExists(dir / "device"))
            rank = readAttribute(dir / "addr_assign_type").value_or("0") == "1" ? 2 : 1;
        std::tuple<int, std::string, std::array<std::uint8_t, 6>> candidate{rank, name, *address};
        if (!best || candidate < *best)
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return std::get<2>(*best);
}

std::optional<std::string> LinuxMachineFacts::biosDate() const {
    return readAttribute(root_ / "sys/class/dmi/id/bios_date");
}

std::unique_ptr<MachineFacts> systemMachineFacts() {
    return std::make_unique<LinuxMachineFacts>();
}

} // namespace qm::platform
