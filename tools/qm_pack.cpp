// qm-pack: the packaging step of the installer. Takes the linked Setup launcher and a manifest of
// the files it carries (the programs, their data, the libraries and plug-ins they load, the
// wizard), pads the image to a multiple of 512, appends each file (as a zstd frame where that is
// smaller), fills in the image's constant block (offset, names, flags, chunk sizes and counts,
// stored lengths, the oldest C library the programs run on, one SHA-256 over the block and the
// payload) and verifies the result, entry by entry as Setup will unpack it, before it replaces
// the output.
//
//   qm-pack <setup launcher> <output> <manifest>
//
// The manifest, one line each, tab-separated ('#' starts a comment):
//   clibrary  <major>.<minor>
//   file      <flags: x executable, r the wizard's runtime, o installer only, z compress; - none>
//             <preferred chunk>  </installed name>  <source path>
#include "platform/unique_fd.h"
#include "setup/core/payload.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qm::setup;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Manifest {
    LibraryVersion cLibrary;
    std::vector<PackFile> files;
};

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        out.push_back(field);
    return out;
}

Manifest readManifest(const fs::path& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    Manifest manifest;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> f = fields(line);
        const std::string where = path.string() + ":" + std::to_string(number) + ": ";
        if (f.size() == 2 && f[0] == "clibrary") {
            unsigned major = 0;
            unsigned minor = 0;
            if (std::sscanf(f[1].c_str(), "%u.%u", &major, &minor) != 2 || major > 0xffff ||
                minor > 0xffff)
                throw std::runtime_error(where + "bad C library version " + f[1]);
            manifest.cLibrary = {static_cast<std::uint16_t>(major),
                                 static_cast<std::uint16_t>(minor)};
        } else if (f.size() == 5 && f[0] == "file") {
            PackFile file;
            for (const char flag : f[1]) {
                switch (flag) {
                case 'x':
                    file.flags |= kEntryExecutable;
                    break;
                case 'r':
                    file.flags |= kEntryRuntime;
                    break;
                case 'o':
                    file.flags |= kEntryInstallerOnly;
                    break;
                case 'z':
                    file.compress = true;
                    break;
                case '-':
                    break;
                default:
                    throw std::runtime_error(where + "unknown flag " + f[1]);
                }
            }
            file.preferredChunk =
                static_cast<std::uint32_t>(std::strtoul(f[2].c_str(), nullptr, 10));
            if (file.preferredChunk == 0)
                throw std::runtime_error(where + "bad chunk size " + f[2]);
            file.name = f[3];
            file.bytes = readFile(f[4]);
            manifest.files.push_back(std::move(file));
        } else {
            throw std::runtime_error(where + "cannot read the line");
        }
    }
    return manifest;
}

// The packed file read back as Setup will read it, and each entry unpacked and compared with its
// source.
void verify(const fs::path& packed, std::size_t imageLength, const Manifest& manifest) {
    const std::vector<std::uint8_t> bytes = readFile(packed);
    std::vector<PayloadTable> tables;
    for (const std::size_t at : findBlocks(bytes)) {
        const auto reading = readPayloadTable(std::span(bytes).subspan(at));
        if (reading.table.packed)
            tables.push_back(reading.table);
    }
    if (tables.size() != 1)
        throw std::runtime_error("the packed file holds " + std::to_string(tables.size()) +
                                 " packed tables, not one");
    const PayloadTable& table = tables[0];
    if (table.dataOffset % kPayloadAlignment != 0 || table.dataOffset < imageLength ||
        table.dataOffset - imageLength >= 512)
        throw std::runtime_error("the payload offset is not the image length rounded up to 512");
    if (table.cLibrary != manifest.cLibrary)
        throw std::runtime_error("the C library version did not survive the packing");
    const qm::platform::UniqueFd fd(::open(packed.c_str(), O_RDONLY | O_CLOEXEC));
    if (const auto damage = checkPayload(fd.get(), table))
        throw std::runtime_error(*damage);
    if (table.entries.size() != manifest.files.size())
        throw std::runtime_error("the table does not list every file");
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const PackFile& file = manifest.files[i];
        const PayloadEntry& e = table.entries[i];
        std::vector<std::uint8_t> unpacked;
        const Unpacked result = unpackEntry(fd.get(), table, i, [&](auto piece) {
            unpacked.insert(unpacked.end(), piece.begin(), piece.end());
            return true;
        });
        if (e.name != file.name || result != Unpacked::Done || unpacked != file.bytes ||
            (e.flags & ~kEntryCompressed) != file.flags)
            throw std::runtime_error("entry " + e.name + " does not match its file");
    }
    if (table.offsetOf(table.entries.size()) != bytes.size())
        throw std::runtime_error("bytes follow the last entry");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qm-pack <setup launcher> <output> <manifest>\n");
        return 2;
    }
    const fs::path output = argv[2];
    const fs::path temporary = output.string() + ".packing";
    try {
        const std::vector<std::uint8_t> image = readFile(argv[1]);
        const Manifest manifest = readManifest(argv[3]);
        PackOptions options;
        options.cLibrary = manifest.cLibrary;
        if (const char* level = std::getenv("QM_PACK_LEVEL"))
            options.level = std::atoi(level);
        const std::vector<std::uint8_t> packed = packInstaller(image, manifest.files, options);
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(packed.data()),
                      static_cast<std::streamsize>(packed.size()));
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + temporary.string());
        }
        fs::permissions(temporary, fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
        verify(temporary, image.size(), manifest);
        fs::rename(temporary, output);
        std::uint64_t installed = 0;
        for (const PackFile& f : manifest.files)
            installed += f.bytes.size();
        std::printf("qm-pack: %s: %zu bytes; image %zu, %zu files of %llu bytes stored in %zu\n",
                    output.c_str(), packed.size(), image.size(), manifest.files.size(),
                    static_cast<unsigned long long>(installed),
                    packed.size() - (image.size() + 511) / 512 * 512);
        return 0;
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove(temporary, ec);
        std::fprintf(stderr, "qm-pack: %s\n", e.what());
        return 1;
    }
}
