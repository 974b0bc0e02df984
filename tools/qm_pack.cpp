// qm-pack: the packaging step of the installer. Takes the linked Setup image and the eight payload
// files in table order, pads the image to a multiple of 512, appends the files, fills in the
// image's constant block (offset, names, chunk sizes and counts, one SHA-256 over the block and
// the payload) and verifies the result before it replaces the output.
//
//   qm-pack <setup image> <output> <file 1> … <file 8>
#include "setup/core/payload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qm::setup::kPayloadFiles;

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

bool isExecutable(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

// The packed file read back as Setup will read it, and each entry compared with its source.
void verify(const fs::path& packed, std::size_t imageLength,
            const std::vector<qm::setup::PackFile>& files) {
    const std::vector<std::uint8_t> bytes = readFile(packed);
    std::vector<qm::setup::PayloadTable> tables;
    for (const std::size_t at : qm::setup::findBlocks(bytes)) {
        const auto reading = qm::setup::readPayloadTable(std::span(bytes).subspan(at));
        if (reading.table.packed)
            tables.push_back(reading.table);
    }
    if (tables.size() != 1)
        throw std::runtime_error("the packed file holds " + std::to_string(tables.size()) +
                                 " packed tables, not one");
    const qm::setup::PayloadTable& table = tables[0];
    if (table.dataOffset % qm::setup::kPayloadAlignment != 0 || table.dataOffset < imageLength ||
        table.dataOffset - imageLength >= 512)
        throw std::runtime_error("the payload offset is not the image length rounded up to 512");
    if (const auto damage = qm::setup::checkPayload(packed, table))
        throw std::runtime_error(*damage);
    std::uint64_t at = table.dataOffset;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const qm::setup::PayloadEntry& e = table.entries.at(i);
        if (e.name != files[i].name || e.byteCount() != files[i].bytes.size() ||
            !std::equal(files[i].bytes.begin(), files[i].bytes.end(),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            throw std::runtime_error("entry " + e.name + " does not match its file");
        at += e.byteCount();
    }
    if (at != bytes.size())
        throw std::runtime_error("bytes follow the last entry");
}

} // namespace

int main(int argc, char** argv) {
    constexpr int kFiles = static_cast<int>(std::size(kPayloadFiles));
    if (argc != 3 + kFiles) {
        std::fprintf(stderr, "usage: qm-pack <setup image> <output> <%d payload files:", kFiles);
        for (const auto& entry : kPayloadFiles)
            std::fprintf(stderr, " %.*s", static_cast<int>(entry.name.size() - 1),
                         entry.name.data() + 1);
        std::fprintf(stderr, ">\n");
        return 2;
    }
    const fs::path output = argv[2];
    const fs::path temporary = output.string() + ".packing";
    try {
        const std::vector<std::uint8_t> image = readFile(argv[1]);
        std::vector<qm::setup::PackFile> files;
        for (int i = 0; i < kFiles; ++i) {
            const fs::path source = argv[3 + i];
            qm::setup::PackFile file;
            file.name = std::string(kPayloadFiles[i].name);
            file.preferredChunk = kPayloadFiles[i].preferredChunk;
            file.bytes = readFile(source);
            file.executable = isExecutable(source);
            files.push_back(std::move(file));
        }
        const std::vector<std::uint8_t> packed = qm::setup::packInstaller(image, files);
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
        verify(temporary, image.size(), files);
        fs::rename(temporary, output);
        std::printf("qm-pack: %s: image %zu bytes, payload at %zu, %zu bytes in %d files\n",
                    output.c_str(), image.size(),
                    static_cast<std::size_t>((image.size() + 511) / 512 * 512),
                    packed.size() - (image.size() + 511) / 512 * 512, kFiles);
        return 0;
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove(temporary, ec);
        std::fprintf(stderr, "qm-pack: %s\n", e.what());
        return 1;
    }
}
