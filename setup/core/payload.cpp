/*
 * Verifies and extracts the payload appended to an installer file. checkPayload requires the
 * file's length to equal the table's data offset plus its stored bytes exactly. It then hashes the
 * table's block, with the hash field zeroed, followed by every stored byte, and compares the
 * result with the hash in the table. unpackEntry streams one entry's stored bytes, located through
 * offsetOf, to a caller's sink. They go either unchanged or through a zstd decompressor limited in
 * window size and in output length. payloadDigest and checkPayload build the block through the
 * same hashedBlock step, so a digest packed by one is accepted by the other.
 */
#include "setup/core/payload.h"

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

// The one-shot SHA-256 functions, not EVP: a statically linked Setup then takes only the hash
// from the library instead of every provider and algorithm behind EVP.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <openssl/sha.h>
#include <stdexcept>
#include <sys/stat.h>
#include <zstd.h>

namespace qm::setup {
namespace {

// Incremental SHA-256 over the low-level calls: construction starts the context, add may be called
// any number of times, and finish writes the 32-byte digest; nothing resets the context, so each
// instance serves one digest.
class Sha256 {
public:
    Sha256() { SHA256_Init(&ctx_); }
    void add(std::span<const std::uint8_t> bytes) {
        SHA256_Update(&ctx_, bytes.data(), bytes.size());
    }
    std::array<std::uint8_t, 32> finish() {
        std::array<std::uint8_t, 32> digest{};
        SHA256_Final(digest.data(), &ctx_);
        return digest;
    }

private:
    SHA256_CTX ctx_{};
};

// Deleter for std::unique_ptr, so the decompression context is freed on every return path of
// unpackEntry.
struct DecompressorFree {
    void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
};

// The block as it enters the hash: the table written with its hash field zeroed.
std::vector<std::uint8_t> hashedBlock(PayloadTable table) {
    // The table arrives by value, so zeroing its hash leaves the caller's table untouched; a hash
    // cannot cover its own bytes, hence the zeroed field.
    table.sha256 = {};
    // writePayloadTable throws std::invalid_argument for a table it cannot write; checkPayload
    // turns that into a message, while payloadDigest lets it propagate.
    return writePayloadTable(table);
}

} // namespace

// The block goes in first and the payload second, the same order checkPayload reads them, so both
// produce the same digest for the same bytes.
std::array<std::uint8_t, 32> payloadDigest(const PayloadTable& table,
                                           std::span<const std::uint8_t> payload) {
    Sha256 digest;
    digest.add(hashedBlock(table));
    digest.add(payload);
    return digest.finish();
}

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    Sha256 digest;
    digest.add(bytes);
    return digest.finish();
}

std::optional<std::string> checkPayload(const std::filesystem::path& installer,
                                        const PayloadTable& table) {
    // UniqueFd closes the descriptor when this function returns, after the check has run.
    const platform::UniqueFd fd(::open(installer.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return "the installer file cannot be read";
    return checkPayload(fd.get(), table);
}

// The cheap tests (packed, has entries, regular file, exact length) run before any hashing;
// comparing the length both ways refuses trailing bytes as well as a truncated file.
std::optional<std::string> checkPayload(int installerFd, const PayloadTable& table) {
    if (!table.packed || table.entries.empty())
        return "the installer carries no payload";
    struct stat st {};
    if (::fstat(installerFd, &st) != 0 || !S_ISREG(st.st_mode))
        return "the installer file cannot be read";
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // For a table that readPayloadTable accepted, the offset and the stored total are bounded
    // there, so this sum cannot overflow.
    const std::uint64_t wanted = table.dataOffset + table.payloadBytes();
    if (length < wanted)
        return "the installer file is shorter than its payload";
    if (length > wanted)
        return "the installer file is longer than its payload";

    std::vector<std::uint8_t> block;
    try {
        block = hashedBlock(table);
    } catch (const std::invalid_argument&) {
        return "the payload table is damaged";
    }
    Sha256 digest;
    digest.add(block);
    // The payload is hashed through a 64 KiB buffer instead of being read whole. Example: 150000
    // payload bytes are read as 65536, 65536 and 18928.
    std::vector<std::uint8_t> buffer(1 << 16);
    auto at = static_cast<off_t>(table.dataOffset);
    for (std::uint64_t left = table.payloadBytes(); left > 0;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (!platform::readAllAt(installerFd, buffer.data(), want, at))
            return "the installer file cannot be read";
        digest.add({buffer.data(), want});
        left -= want;
        at += static_cast<off_t>(want);
    }
    if (digest.finish() != table.sha256)
        return "the payload of the installer or its table is damaged";
    return std::nullopt;
}

Unpacked unpackEntry(int installerFd, const PayloadTable& table, std::size_t index,
                     const std::function<bool(std::span<const std::uint8_t>)>& sink) {
    // An out-of-range index is reported as Damaged and nothing is read.
    if (index >= table.entries.size())
        return Unpacked::Damaged;
    const PayloadEntry& entry = table.entries[index];
    // offsetOf adds the stored lengths of all earlier entries to dataOffset.
    auto at = static_cast<off_t>(table.offsetOf(index));
    constexpr std::size_t kPiece = 1 << 16;
    std::vector<std::uint8_t> in(kPiece);

    // readPayloadTable requires a raw entry's stored length to equal its installed length, so the
    // stored bytes go to the sink unchanged, 64 KiB at a time.
    if ((entry.flags & kEntryCompressed) == 0) {
        for (std::uint64_t left = entry.stored; left > 0;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
            if (!platform::readAllAt(installerFd, in.data(), want, at))
                return Unpacked::ReadFailed;
            if (!sink({in.data(), want}))
                return Unpacked::SinkFailed;
            left -= want;
            at += static_cast<off_t>(want);
        }
        return Unpacked::Done;
    }

    const std::unique_ptr<ZSTD_DCtx, DecompressorFree> ctx(ZSTD_createDCtx());
    // With the window cap set, zstd answers a frame that declares a larger window with an error,
    // which becomes Damaged below.
    if (!ctx || ZSTD_isError(ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, kMaxWindowLog)))
        return Unpacked::Damaged;
    std::vector<std::uint8_t> out(kPiece);
    std::uint64_t produced = 0;
    std::size_t frameLeft = 1; // what zstd still expects; 0 once the frame has ended
    for (std::uint64_t left = entry.stored; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
        if (!platform::readAllAt(installerFd, in.data(), want, at))
            return Unpacked::ReadFailed;
        left -= want;
        at += static_cast<off_t>(want);
        ZSTD_inBuffer input{in.data(), want, 0};
        // Each piece read is fed until zstd has consumed all of it; one piece may yield several
        // output pieces.
        while (input.pos < input.size) {
            if (frameLeft == 0)
                return Unpacked::Damaged; // bytes after the frame
            // Never more room than the entry still has: a frame that would give more fails.
            const std::uint64_t room = entry.byteCount() - produced;
            ZSTD_outBuffer output{
                out.data(), static_cast<std::size_t>(std::min<std::uint64_t>(room, kPiece)), 0};
            // Kept so that a call which neither consumes input nor produces output can be
            // detected.
            const std::size_t before = input.pos;
            // The return value is 0 once a frame is fully decoded and flushed, otherwise a hint of
            // the input still wanted, or an error code.
            frameLeft = ZSTD_decompressStream(ctx.get(), &output, &input);
            if (ZSTD_isError(frameLeft))
                return Unpacked::Damaged;
            if (output.pos == 0 && input.pos == before)
                return Unpacked::Damaged; // stuck: more than the installed length
            produced += output.pos;
            if (output.pos > 0 && !sink({out.data(), output.pos}))
                return Unpacked::SinkFailed;
        }
    }
    // Whatever zstd still holds back once all input is in.
    while (frameLeft != 0) {
        // After the last input, zstd may still hold decoded bytes; with an empty input, each call
        // must produce output, or the frame is incomplete.
        const std::uint64_t room = entry.byteCount() - produced;
        if (room == 0)
            return Unpacked::Damaged;
        ZSTD_inBuffer input{nullptr, 0, 0};
        ZSTD_outBuffer output{out.data(),
                              static_cast<std::size_t>(std::min<std::uint64_t>(room, kPiece)), 0};
        frameLeft = ZSTD_decompressStream(ctx.get(), &output, &input);
        if (ZSTD_isError(frameLeft) || output.pos == 0)
            return Unpacked::Damaged;
        produced += output.pos;
        if (!sink({out.data(), output.pos}))
            return Unpacked::SinkFailed;
    }
    // A frame that ends short of the installed length is Damaged as well. Example: an entry of
    // 1000 bytes whose frame ends after 900 leaves frameLeft at 0 and produced at 900.
    return produced == entry.byteCount() ? Unpacked::Done : Unpacked::Damaged;
}

} // namespace qm::setup
