#pragma once

#include "setup/core/payload_table.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::setup {

// One file of `SpisokFailov`: its installed name and the chunk size it prefers.
struct PayloadName {
    std::string_view name;
    std::uint32_t preferredChunk;
};

// `SpisokFailov` in payload order: the programs, the help, the Russian language file, the two
// sounds and the two OpenSSL libraries the programs load from their own folder.
inline constexpr PayloadName kPayloadFiles[] = {
    {"/Quorva Mail", 128},          {"/Uninstall_Quorva Mail", 128},
    {"/QuorvaMail_help.html", 128}, {"/QuorvaMail_rus.lng", 2},
    {"/prishol_mail.wav", 2},       {"/libcrypto.so.3", 128},
    {"/libssl.so.3", 128},          {"/budilnik.wav", 2},
};

// The chunk size of a file: the largest power of two up to the preferred size that divides its
// length, so that chunk × count is the file's exact length.
std::uint32_t chunkFor(std::uint64_t length, std::uint32_t preferred);

struct PackFile {
    std::string name; // as in kPayloadFiles
    std::vector<std::uint8_t> bytes;
    std::uint32_t preferredChunk = 128;
    bool executable = false;
};

// The packaging step: the image with its one blank constant block filled in (the image keeps its
// length), zeros up to `dataOffset`, then the files back to back. Throws std::runtime_error when
// the image holds no blank block or more than one, or a file does not fit the table.
std::vector<std::uint8_t> packInstaller(std::span<const std::uint8_t> image,
                                        const std::vector<PackFile>& files);

// The SHA-256 of bytes.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// Whether an installer file can install: the table is packed, the file is exactly as long as the
// offset plus the payload, and the SHA-256 of the table's block and the payload matches the one
// in the table. Returns why not, or nullopt.
std::optional<std::string> checkPayload(const std::filesystem::path& installer,
                                        const PayloadTable& table);

} // namespace qm::setup
