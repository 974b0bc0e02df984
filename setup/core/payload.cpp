#include "setup/core/payload.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <openssl/evp.h>
#include <stdexcept>

namespace qm::setup {
namespace {

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

DigestContext newSha256() {
    DigestContext ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return ctx;
}

std::array<std::uint8_t, 32> finishDigest(EVP_MD_CTX* ctx) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 failed");
    return digest;
}

// The block as it enters the hash: the table written with its hash field zeroed.
std::vector<std::uint8_t> hashedBlock(PayloadTable table) {
    table.sha256 = {};
    return writePayloadTable(table);
}

// The hash a packed table carries: SHA-256 over its block with the hash field zeroed, then over the
// payload, so that every number, flag and name of the table is inside it.
std::array<std::uint8_t, 32> payloadDigest(const PayloadTable& table,
                                           std::span<const std::uint8_t> payload) {
    const std::vector<std::uint8_t> block = hashedBlock(table);
    const DigestContext ctx = newSha256();
    EVP_DigestUpdate(ctx.get(), block.data(), block.size());
    EVP_DigestUpdate(ctx.get(), payload.data(), payload.size());
    return finishDigest(ctx.get());
}

} // namespace

std::uint32_t chunkFor(std::uint64_t length, std::uint32_t preferred) {
    std::uint32_t chunk = 1;
    while (chunk * 2 <= preferred && length % (chunk * 2) == 0)
        chunk *= 2;
    return chunk;
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    const DigestContext ctx = newSha256();
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return finishDigest(ctx.get());
}

std::vector<std::uint8_t> packInstaller(std::span<const std::uint8_t> image,
                                        const std::vector<PackFile>& files) {
    const std::array<std::uint8_t, kBlockSize> blank = blankBlock();
    std::vector<std::size_t> blanks;
    for (const std::size_t at : findBlocks(image))
        if (std::equal(blank.begin(), blank.end(), image.begin() + static_cast<std::ptrdiff_t>(at)))
            blanks.push_back(at);
    if (blanks.size() != 1)
        throw std::runtime_error("the image holds " + std::to_string(blanks.size()) +
                                 " blank payload tables, not one");

    PayloadTable table;
    table.packed = true;
    table.dataOffset =
        (image.size() + kPayloadAlignment - 1) / kPayloadAlignment * kPayloadAlignment;
    std::vector<std::uint8_t> payload;
    for (const PackFile& file : files) {
        PayloadEntry entry;
        entry.name = file.name;
        entry.chunk = chunkFor(file.bytes.size(), file.preferredChunk);
        if (file.bytes.size() / entry.chunk > 0x7fffffffu)
            throw std::runtime_error(file.name + " is too large");
        entry.count = static_cast<std::uint32_t>(file.bytes.size() / entry.chunk);
        entry.flags = file.executable ? kEntryExecutable : 0;
        table.entries.push_back(entry);
        payload.insert(payload.end(), file.bytes.begin(), file.bytes.end());
    }
    table.sha256 = payloadDigest(table, payload); // throws on a bad name
    const std::vector<std::uint8_t> block = writePayloadTable(table);

    std::vector<std::uint8_t> packed(image.begin(), image.end());
    std::copy(block.begin(), block.end(), packed.begin() + static_cast<std::ptrdiff_t>(blanks[0]));
    packed.resize(table.dataOffset, 0);
    packed.insert(packed.end(), payload.begin(), payload.end());
    return packed;
}

std::optional<std::string> checkPayload(const std::filesystem::path& installer,
                                        const PayloadTable& table) {
    if (!table.packed || table.entries.empty())
        return "the installer carries no payload";
    const File file(std::fopen(installer.c_str(), "rb"));
    if (!file)
        return "the installer file cannot be read";
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return "the installer file cannot be read";
    const long length = std::ftell(file.get());
    const std::uint64_t wanted = table.dataOffset + table.payloadBytes();
    if (length < 0 || static_cast<std::uint64_t>(length) < wanted)
        return "the installer file is shorter than its payload";
    if (static_cast<std::uint64_t>(length) > wanted)
        return "the installer file is longer than its payload";
    if (std::fseek(file.get(), static_cast<long>(table.dataOffset), SEEK_SET) != 0)
        return "the installer file cannot be read";

    std::vector<std::uint8_t> block;
    try {
        block = hashedBlock(table);
    } catch (const std::invalid_argument&) {
        return "the payload table is damaged";
    }
    const DigestContext ctx = newSha256();
    EVP_DigestUpdate(ctx.get(), block.data(), block.size());
    std::vector<std::uint8_t> buffer(1 << 16);
    std::uint64_t left = table.payloadBytes();
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        const std::size_t got = std::fread(buffer.data(), 1, want, file.get());
        if (got != want)
            return "the installer file cannot be read";
        EVP_DigestUpdate(ctx.get(), buffer.data(), got);
        left -= got;
    }
    if (finishDigest(ctx.get()) != table.sha256)
        return "the payload of the installer or its table is damaged";
    return std::nullopt;
}

} // namespace qm::setup
