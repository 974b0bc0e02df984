#pragma once

#include "platform/machine_facts.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qm::core::testing {

// Machine facts laid down by a test; whatever is not set is missing, as on a machine without it.
struct FakeMachineFacts final : platform::MachineFacts {
    std::optional<std::string> storageSerialAnswer;
    std::map<platform::DriveQueryMethod, platform::DiskIdentity> drives; // for "PhysicalDrive0"
    std::optional<platform::IdentifyData> scsiIdentifyAnswer;
    std::map<std::uint32_t, platform::CpuidResult> cpuidAnswer;
    std::optional<std::array<std::uint8_t, 6>> adapter;
    std::optional<std::string> biosDateAnswer;
    mutable std::vector<std::pair<platform::DriveQueryMethod, std::string>> asked;

    std::optional<std::string> storageSerial() const override { return storageSerialAnswer; }
    std::optional<platform::DiskIdentity> driveIdentity(platform::DriveQueryMethod method,
                                                        std::string_view name) const override {
        asked.emplace_back(method, std::string(name));
        const auto found = drives.find(method);
        if (name != "PhysicalDrive0" || found == drives.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<platform::IdentifyData> scsiIdentify() const override { return scsiIdentifyAnswer; }
    std::optional<platform::CpuidResult> cpuid(std::uint32_t leaf) const override {
        const auto found = cpuidAnswer.find(leaf);
        if (found == cpuidAnswer.end())
            return std::nullopt;
        return found->second;
    }
    std::optional<std::array<std::uint8_t, 6>> adapterAddress() const override { return adapter; }
    std::optional<std::string> biosDate() const override { return biosDateAnswer; }
};

// IDENTIFY DEVICE data as a drive sends it, with `serial` (20 bytes, space padded) in words 10
// to 19, the first character of each word in its high byte.
inline platform::IdentifyData identifyWithSerial(std::string serial, std::string model = {},
                                                 std::string revision = {}) {
    platform::IdentifyData data{};
    const auto put = [&](std::size_t at, std::size_t size, std::string text) {
        text.resize(size, ' ');
        for (std::size_t i = 0; i < size; i += 2) {
            data[at + i] = static_cast<std::uint8_t>(text[i + 1]);
            data[at + i + 1] = static_cast<std::uint8_t>(text[i]);
        }
    };
    put(20, 20, std::move(serial));
    put(46, 8, std::move(revision));
    put(54, 40, std::move(model));
    return data;
}

} // namespace qm::core::testing
