#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qm::core {

// LZSS encoder of the state file: a self-describing bit stream ("LZSS", 32-bit length, the two
// field widths, literal and match tokens, a 16-bit end marker, padding to 16 bits).
class HS_LZSS_Compress {
public:
    // Encodes nDataSize bytes of bData into bCompressedData, which must hold nDataSize bytes.
    // Returns 0 and sets nCompressedSize; 1 when the input is shorter than 32 bytes or would not
    // come out at least 16 bytes smaller (nCompressedSize untouched, the output unusable).
    int Compress(const std::uint8_t* bData, std::uint8_t* bCompressedData, std::uint32_t nDataSize,
                 std::uint32_t& nCompressedSize, int nCompressionLevel);
};

class HS_LZSS_Uncompress {
public:
    // Largest declared length accepted before a caller allocates the output buffer.
    static constexpr std::uint32_t kMaxDeclaredSize = 256u * 1024 * 1024;

    // Reads the header of nCompressedAvail bytes; 0 and the declared length, or non-zero when the
    // data is shorter than the header, the magic is wrong or the length is beyond reason.
    int GetUncompressedSize(const std::uint8_t* bCompressedData, std::size_t nCompressedAvail,
                            std::uint32_t& nUncompressedSize);

    // Decodes the whole stream into bData, which holds the declared length. Non-zero for a damaged
    // stream; it never reads past nCompressedAvail nor writes past the declared length.
    int Uncompress(const std::uint8_t* bCompressedData, std::size_t nCompressedAvail,
                   std::uint8_t* bData);
};

// Whole-buffer forms of the two classes.
std::optional<std::vector<std::uint8_t>> LzssCompress(std::span<const std::uint8_t> data,
                                                      int level = 4);
std::optional<std::vector<std::uint8_t>> LzssUncompress(std::span<const std::uint8_t> stream);

} // namespace qm::core
