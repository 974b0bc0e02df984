// qm-lzss: compresses and decompresses files with the state file's LZSS codec.
//   qm-lzss c [--level N] IN OUT   exit 0, or 1 when IN does not compress, 2 on any other error
//   qm-lzss d IN OUT               exit 0, or 2 when IN is damaged or on any other error
// OUT is replaced only once it is complete; a failing run leaves it as it was.
#include "notifier/core/lzss.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Exit statuses: compression declined, and every other failure, which also leaves OUT untouched.
constexpr int kExitOk = 0;
constexpr int kExitIncompressible = 1;
constexpr int kExitError = 2;

// Lets File close its stream on every return path; its result is ignored, so writeAll closes by
// hand when it must see errors.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Returns the error status so callers can return it directly.
int usage() {
    std::fputs("usage: qm-lzss c [--level N] IN OUT   compress IN into OUT (level 4 by default)\n"
               "       qm-lzss d IN OUT               decompress IN into OUT\n"
               "exit status: 0 done, 1 IN does not compress, 2 error (OUT left untouched)\n",
               stderr);
    return kExitError;
}

// An error of 0 prints the message alone, without a system error text.
void complain(const std::string& what, int error = 0) {
    if (error != 0)
        std::fprintf(stderr, "qm-lzss: %s: %s\n", what.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "qm-lzss: %s\n", what.c_str());
}

// Reads the whole file in 64 KiB chunks until a read comes back short. ferror afterwards tells a
// read failure from the end of the file; errno is cleared first so the reported cause belongs to
// this call.
std::optional<Bytes> readAll(const std::string& path) {
    errno = 0;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        complain("cannot open " + path, errno);
        return std::nullopt;
    }
    Bytes data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        data.insert(data.end(), chunk, chunk + got);
        if (got < sizeof chunk)
            break;
    }
    if (std::ferror(file.get())) {
        complain("cannot read " + path, errno);
        return std::nullopt;
    }
    return data;
}

// Writes to a fresh file beside OUT and renames it over OUT, so OUT is never left half written.
bool writeAll(const std::string& path, const Bytes& data) {
    const fs::path target(path);
    std::random_device random;
    fs::path temp;
    File file;
    // Exclusive "x" creation fails with EEXIST when the random name is taken, and another name is
    // then tried, up to 16. Any other error stops at once.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temp = target;
        temp.replace_filename("." + target.filename().string() + ".qm-lzss-" +
                              std::to_string(random()));
        errno = 0;
        file.reset(std::fopen(temp.string().c_str(), "wbx"));
        if (!file && errno != EEXIST)
            break;
    }
    if (!file) {
        complain("cannot create a file beside " + path, errno);
        return false;
    }
    errno = 0;
    // Each step is run even after an earlier one fails, and its result is combined into ok. The
    // write error is saved before fclose can change errno.
    bool ok = std::fwrite(data.data(), 1, data.size(), file.get()) == data.size();
    ok = std::fflush(file.get()) == 0 && ok;
    const int writeError = errno;
    ok = std::fclose(file.release()) == 0 && ok;
    std::error_code ec;
    if (ok)
        fs::rename(temp, target, ec);
    if (!ok || ec) {
        complain("cannot write " + path, ok ? ec.value() : writeError);
        // Removes the partial temporary file; a failure here goes unreported because ec is not
        // checked again.
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Accepts any whole integer with nothing after it; whether the level is in range is left to
// lzssCompress.
std::optional<int> parseLevel(std::string_view text) {
    int level = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return level;
}

int compressFile(const std::string& in, const std::string& out, int level) {
    const auto data = readAll(in);
    if (!data)
        return kExitError;
    // A stream records the original size in 32 bits, so larger inputs cannot be described.
    if (data->size() > std::numeric_limits<std::uint32_t>::max()) {
        complain(in + " is larger than the 4 GiB a stream can describe");
        return kExitError;
    }
    const auto stream = qm::core::lzssCompress(*data, level);
    if (!stream) {
        complain(in + " does not compress (shorter than 32 bytes, or its stream comes within 16 "
                      "bytes of its size); nothing written");
        return kExitIncompressible;
    }
    return writeAll(out, *stream) ? kExitOk : kExitError;
}

int uncompressFile(const std::string& in, const std::string& out) {
    const auto stream = readAll(in);
    if (!stream)
        return kExitError;
    qm::core::LzssDecoder decoder;
    std::uint32_t size = 0;
    // Reads the size from the header first so the output can be allocated exactly. A result of 0
    // means success, and a nonzero result skips the decode.
    int result = decoder.declaredSize(stream->data(), stream->size(), size);
    Bytes data;
    if (result == 0) {
        data.resize(size);
        result = decoder.decode(stream->data(), stream->size(), data.data());
    }
    if (result != 0) {
        static const char* const reasons[] = {
            "",
            "shorter than the 10-byte header",
            "not an LZSS stream (wrong magic)",
            "field widths out of range",
            "declared length beyond what the stream can hold",
            "stream ends before the declared length",
            "a match reaches before the start of the output",
            "a match runs past the declared length",
        };
        // Codes are indexes into reasons; 0 is success and is never looked up, and codes outside
        // the table read as "damaged".
        const char* reason = result > 0 && result < static_cast<int>(std::size(reasons))
                                 ? reasons[result]
                                 : "damaged";
        complain(in + " is damaged: " + reason + " (at byte " + std::to_string(decoder.failedAt()) +
                 "); nothing written");
        return kExitError;
    }
    return writeAll(out, data) ? kExitOk : kExitError;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty())
        return usage();
    // Only three forms are accepted: "d IN OUT", "c IN OUT" at level 4, and "c --level N IN OUT".
    // Anything else prints usage and exits 2.
    if (args[0] == "d" && args.size() == 3)
        return uncompressFile(std::string(args[1]), std::string(args[2]));
    if (args[0] == "c" && args.size() == 3)
        return compressFile(std::string(args[1]), std::string(args[2]), 4);
    if (args[0] == "c" && args.size() == 5 && args[1] == "--level") {
        const auto level = parseLevel(args[2]);
        if (!level)
            return usage();
        return compressFile(std::string(args[3]), std::string(args[4]), *level);
    }
    return usage();
}
