// The default sounds as the build writes them beside the notifier.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A missing file reads as an empty string, which readWave then reports through its size check.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds an unsigned little-endian value from size bytes starting at at, working from the highest
// byte down: bytes 01 02 give 0x0201. Reading past the end throws from std::string::at.
std::uint32_t le(const std::string& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

// The header fields are kept as read, and the samples are scaled into -1 .. 1 so that peaks can be
// compared across bit depths.
struct Wave {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    std::vector<double> samples; // -1 .. 1
};

// The canonical layout: RIFF header, a 16-byte fmt chunk, then the data chunk to the end.
Wave readWave(const std::string& bytes) {
    // A file shorter than the 44-byte header fails the check and returns an empty Wave, so no
    // field read goes past the end.
    Wave w;
    EXPECT_GE(bytes.size(), 44u);
    if (bytes.size() < 44)
        return w;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts every byte after the first eight, meaning the "RIFF" tag and the size
    // field itself.
    EXPECT_EQ(le(bytes, 4, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(bytes, 16, 4), 16u);
    w.format = static_cast<std::uint16_t>(le(bytes, 20, 2));
    w.channels = static_cast<std::uint16_t>(le(bytes, 22, 2));
    w.rate = le(bytes, 24, 4);
    w.byteRate = le(bytes, 28, 4);
    w.blockAlign = static_cast<std::uint16_t>(le(bytes, 32, 2));
    w.bits = static_cast<std::uint16_t>(le(bytes, 34, 2));
    EXPECT_EQ(bytes.substr(36, 4), "data");
    const std::uint32_t size = le(bytes, 40, 4);
    EXPECT_EQ(size, bytes.size() - 44);
    EXPECT_EQ(size % 2, 0u); // RIFF chunks have even sizes
    // The loop steps by bytes per sample. Any depth other than 8 or 16 stops it at once, which
    // also covers a zero depth that would otherwise never advance.
    for (std::size_t at = 44; at + w.bits / 8 <= bytes.size(); at += w.bits / 8) {
        // 8-bit samples are unsigned and centred on 128, so 0 maps to -1.0. 16-bit samples are
        // signed and divided by 32768.
        if (w.bits == 8)
            w.samples.push_back((static_cast<int>(le(bytes, at, 1)) - 128) / 128.0);
        else if (w.bits == 16)
            w.samples.push_back(static_cast<std::int16_t>(le(bytes, at, 2)) / 32768.0);
        else
            break;
    }
    return w;
}

// The range is clamped to the vector's size, and an empty range gives a peak of 0.
double peakBetween(const std::vector<double>& s, std::size_t from, std::size_t to) {
    double peak = 0;
    for (std::size_t i = from; i < to && i < s.size(); ++i)
        peak = std::max(peak, std::abs(s[i]));
    return peak;
}

TEST(DefaultSounds, FormatsAndShape) {
    struct Row {
        const char* file;
        std::uint32_t rate;
        std::uint16_t bits;
        double shortest; // seconds
        double longest;
    } rows[] = {
        {"prishol_mail.wav", 11025, 8, 0.4, 1.0},
        {"budilnik.wav", 22050, 16, 1.0, 2.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Wave w = readWave(readFile(std::filesystem::path(QM_BIN_DIR) / row.file));
        EXPECT_EQ(w.format, 1); // PCM
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.rate, row.rate);
        EXPECT_EQ(w.bits, row.bits);
        EXPECT_EQ(w.blockAlign, row.bits / 8);
        // For mono the block is one sample, so the byte rate is rate times bytes per sample: 22050
        // * 2 = 44100.
        EXPECT_EQ(w.byteRate, row.rate * row.bits / 8);

        // With one channel the sample count divided by the rate is the length in seconds.
        const double seconds = static_cast<double>(w.samples.size()) / row.rate;
        EXPECT_GE(seconds, row.shortest);
        EXPECT_LE(seconds, row.longest);
        // Clearly audible, not clipped, and no click at either end.
        const double peak = peakBetween(w.samples, 0, w.samples.size());
        EXPECT_GT(peak, 0.3);
        EXPECT_LT(peak, 0.99);
        // Integer division gives 11 samples at 11025 Hz and 22 at 22050 Hz.
        const std::size_t edge = row.rate / 1000; // 1 ms
        EXPECT_LT(peakBetween(w.samples, 0, edge), 0.05);
        EXPECT_LT(peakBetween(w.samples, w.samples.size() - edge, w.samples.size()), 0.05);
    }
}

} // namespace
