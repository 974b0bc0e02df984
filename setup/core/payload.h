#pragma once

#include "setup/core/payload_table.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::setup {

// The chunk size of a file: the largest power of two up to the preferred size that divides its
// length, so that chunk × count is the file's exact length.
std::uint32_t chunkFor(std::uint64_t length, std::uint32_t preferred);

struct PackFile {
    std::string name; // an entry name: "/Quorva Mail", "/lib/libQt6Core.so.6"
    std::vector<std::uint8_t> bytes;
    std::uint32_t preferredChunk = 128;
    std::uint8_t flags = 0; // kEntryExecutable, kEntryRuntime, kEntryInstallerOnly
    bool compress = false;  // stored as a zstd frame when that is smaller
};

struct PackOptions {
    LibraryVersion cLibrary; // the oldest C library the carried programs run on
    int level = 19;          // zstd's compression level
};

// The packaging step: the image with its one blank constant block filled in (the image keeps its
// length), zeros up to `dataOffset`, then the files' stored bytes back to back. Throws
// std::runtime_error when the image holds no blank block or more than one, or a file does not
// fit the table.
std::vector<std::uint8_t> packInstaller(std::span<const std::uint8_t> image,
                                        const std::vector<PackFile>& files,
                                        const PackOptions& options = {});

// The SHA-256 of bytes.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes);

// The hash a packed table carries: SHA-256 over its block with the hash field zeroed, then over
// the payload, so that every number, flag and name of the table is inside it.
std::array<std::uint8_t, 32> payloadDigest(const PayloadTable& table,
                                           std::span<const std::uint8_t> payload);

// A frame may not ask for a larger window than 2^kMaxWindowLog bytes (zstd's own limit, 128 MiB,
// is far more than the levels we pack with use): the memory a hostile frame can make Setup take
// stays small.
inline constexpr int kMaxWindowLog = 23;

// Whether an installer file can install: the table is packed, the file is exactly as long as the
// offset plus the payload, and the SHA-256 of the table's block and the payload matches the one
// in the table. Returns why not, or nullopt.
std::optional<std::string> checkPayload(const std::filesystem::path& installer,
                                        const PayloadTable& table);
std::optional<std::string> checkPayload(int installerFd, const PayloadTable& table);

enum class Unpacked {
    Done,
    ReadFailed, // the installer file could not be read
    Damaged,    // a compressed entry does not give exactly its installed length
    SinkFailed, // the sink said stop (a write failed)
};

// Hands the installed bytes of entry `index` to `sink`, a piece at a time, reading the stored
// bytes from `installerFd` (a file checked by checkPayload). A compressed entry is decompressed
// with a bounded window and must come to exactly its installed length: a frame that would give
// more stops at that length. `sink` returns false to stop.
Unpacked unpackEntry(int installerFd, const PayloadTable& table, std::size_t index,
                     const std::function<bool(std::span<const std::uint8_t>)>& sink);

} // namespace qm::setup
