#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

// What the installer records about an installed product, so that a later Setup proposes the same
// folder and the uninstaller finds what to remove. A value that was never written is missing.
struct InstallRecord {
    std::optional<std::string> uninstallCommand; // the uninstaller's quoted path
    std::optional<std::string> displayName;
    std::optional<std::string> menuFolder; // the applications-menu folder's name
};

// The per-user store of install records: $XDG_DATA_HOME/QuorvaMail/registry.
std::filesystem::path defaultInstallRecordStore();

// Saves, reads and removes install records, one per product.
//
// A record is a folder of the store with one small file per value, laid out as earlier versions
// wrote it (the folder path and the value names are stored names and stay), so that an
// installation made by an earlier version is read and removed as well. Files are created through
// descriptors of folders opened without following links, and a value is replaced atomically.
// A product name that is not one plain file name is refused.
class InstallRecords {
public:
    InstallRecords() : root_(defaultInstallRecordStore()) {}
    explicit InstallRecords(std::filesystem::path storeRoot) : root_(std::move(storeRoot)) {}

    // The product's record; nullopt when there is none (or it cannot be opened). Never creates.
    std::optional<InstallRecord> read(std::string_view product) const;
    // Writes the values the record holds, in the order of its fields, creating the record when
    // missing; values it does not hold are left as they are. Stops at the first value that cannot
    // be written and says false.
    bool save(std::string_view product, const InstallRecord& record);
    // Removes the product's record with everything in it. False when there was none or it could
    // not be removed.
    bool remove(std::string_view product);

private:
    std::filesystem::path root_;
};

} // namespace qm::platform
