#pragma once

#include "platform/machine_facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::core {

enum class DriveSlot : std::uint8_t {
    PrimaryMaster,
    PrimarySlave,
    SecondaryMaster,
    SecondarySlave,
    TertiaryMaster,
    TertiarySlave,
    QuaternaryMaster,
    QuaternarySlave,
};

// The drive identity reader. Whatever a method reads ends up in one 512-byte block laid out as
// IDENTIFY DEVICE data with the text fields in reading order; the properties are read from it.
class DriveIdentityReader {
public:
    explicit DriveIdentityReader(const platform::MachineFacts& facts) : facts_(facts) {}

    void setMethod(platform::DriveQueryMethod method) { method_ = method; }
    platform::DriveQueryMethod method() const { return method_; }

    // Both run GetInfo with the current method and return its success. Setting the drive also
    // names it "PhysicalDrive" + its number.
    bool setDrive(DriveSlot drive);
    bool setDeviceName(std::string_view name);
    const std::string& deviceName() const { return deviceName_; }

    // False when the method failed; the properties are then empty.
    bool getInfo();

    // 8-bit texts with the characters below "!" removed from both ends.
    std::string serial() const;   // words 10 to 19
    std::string revision() const; // words 23 to 26
    std::string model() const;    // words 27 to 46

private:
    bool query(platform::DriveQueryMethod method);
    bool fill(const std::optional<platform::DiskIdentity>& identity);

    const platform::MachineFacts& facts_;
    platform::DriveQueryMethod method_ = platform::DriveQueryMethod::Auto;
    std::string deviceName_ = "PhysicalDrive0";
    platform::IdentifyData block_{};
};

// The serial field filled from a serial given as text: hexadecimal digits (an even count) are
// decoded two per byte and the bytes of each pair exchanged; other text is copied. At most 20
// bytes.
std::string serialFieldFromText(std::string_view text);

} // namespace qm::core
