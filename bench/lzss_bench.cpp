// Speed of the state-file codec at level 4, on a large state image and on random bytes.
#include "notifier/core/lzss.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// 4 << 20 = 4194304 bytes, the size of both inputs.
constexpr std::size_t kSize = 4u << 20;

// Appends fields to a growing byte vector, with every multi-byte value written least significant
// byte first.
class ImageWriter {
public:
    void byte(std::uint8_t b) { out.push_back(b); }
    // Writes the low byte first, so 300 becomes 2C 01 00 00.
    void putInt(std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    }
    // Writes the double's raw 64-bit pattern as two 32-bit halves, low half first.
    void putDouble(double d) {
        std::uint64_t v = 0;
        static_assert(sizeof v == sizeof d);
        std::memcpy(&v, &d, sizeof v);
        putInt(static_cast<std::uint32_t>(v));
        putInt(static_cast<std::uint32_t>(v >> 32));
    }
    // Slot of 4 bytes per code unit: the text, a 16-bit zero, zero filler.
    void putText(const std::u16string& s) {
        // The slot length goes first, as two little-endian bytes. The text then takes 2 bytes per
        // code unit, and the resize fills the other half with zeros. For "imap.mail.ru" (12 units)
        // that is 30 00, then 24 text bytes, then 24 zero bytes. Only 16 bits of the length are
        // written.
        const std::size_t slot = 4 * s.size();
        out.push_back(static_cast<std::uint8_t>(slot));
        out.push_back(static_cast<std::uint8_t>(slot >> 8));
        const std::size_t start = out.size();
        for (char16_t c : s) {
            out.push_back(static_cast<std::uint8_t>(c));
            out.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        out.resize(start + slot, 0);
    }
    Bytes out;
};

// Widens each char to one code unit, so only ASCII input comes out unchanged.
std::u16string ascii(const std::string& s) {
    return {s.begin(), s.end()};
}

// Options, a server directory, thousands of accounts with protected passwords (Base64 noise) and
// thousands of reminder events, repeated with varying names until the image is kSize bytes.
Bytes makeStateImage() {
    // Fixed seed, so every run compresses the same image.
    std::mt19937 rng(2024);
    const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* const domains[] = {"mail.ru", "yandex.ru", "gmail.com",  "rambler.ru",
                                   "ukr.net", "tut.by",    "example.org"};
    const char16_t* const events[] = {u"День рождения", u"Оплата счёта",   u"Встреча",
                                      u"Звонок",        u"Позвонить маме", u"Отчёт"};
    ImageWriter w;
    w.byte(6);
    w.byte(5);
    for (char c : std::string("2.19b"))
        w.byte(static_cast<std::uint8_t>(c));
    w.putInt(300);
    w.putText(u"C:\\Program Files\\Quorva Mail\\new_mail.wav");
    w.out.resize(w.out.size() + 45, 0);
    int n = 0;
    while (w.out.size() < kSize) {
        const std::string domain = domains[rng() % std::size(domains)];
        const std::string login = "user" + std::to_string(n++) + "." + std::to_string(rng() % 100);
        w.putText(ascii(domain));
        w.putText(ascii("https://" + domain + "/"));
        w.putText(ascii(login));
        // Code unit 1, then 120 random Base64 characters: a 121-unit text that takes a 484-byte
        // slot.
        std::u16string password = u"\x0001";
        for (int k = 0; k < 120; ++k)
            password += static_cast<char16_t>(b64[rng() % 64]);
        w.putText(password);
        w.putText(ascii("imap." + domain));
        w.putInt(993);
        std::u16string name = events[rng() % std::size(events)];
        name += u" " + ascii(std::to_string(rng() % 1000));
        w.putText(name);
        w.putDouble(0.25 + (rng() % 96) / 96.0);
        // rng() % 3 is nonzero two times in three, which writes 0. Otherwise the value falls in
        // 45000..45999.
        w.putInt(rng() % 3 ? 0 : 45000 + rng() % 1000);
        // Masking with 0xFE always clears the low bit.
        w.byte(static_cast<std::uint8_t>(rng() & 0xFE));
        // Every 64th record is followed by 512 zero bytes.
        if (n % 64 == 0)
            w.out.resize(w.out.size() + 512, 0);
    }
    // The last record usually runs past kSize, so the tail is cut to exactly 4194304 bytes.
    w.out.resize(kSize);
    return w.out;
}

// Each byte is the low 8 bits of one draw from a generator seeded with 7, so the input repeats
// from run to run.
Bytes randomBytes() {
    std::mt19937 rng(7);
    Bytes out(kSize);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

// The encoder refuses random input, so its stream is built as all literals: the decoder's
// slowest path per output byte.
Bytes literalStream(const Bytes& data) {
    // The length is written big-endian after the four letters. For 4194304 that is 00 40 00 00.
    const auto n = static_cast<std::uint32_t>(data.size());
    Bytes s = {'L',
               'Z',
               'S',
               'S',
               static_cast<std::uint8_t>(n >> 24),
               static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n),
               14,
               4};
    std::uint64_t acc = 0;
    int used = 0;
    // Bit packer, most significant bit first. acc holds at most 7 pending bits between calls, so
    // even a 16-bit put stays well inside 64 bits. Whole bytes are emitted as soon as 8 or more
    // bits are pending.
    auto put = [&](std::uint32_t v, int bits) {
        acc = acc << bits | v;
        used += bits;
        while (used >= 8) {
            used -= 8;
            s.push_back(static_cast<std::uint8_t>(acc >> used));
        }
    };
    // Each byte takes 9 bits. Since every value is below 256, the leading bit is always 0.
    for (std::uint8_t b : data)
        put(b, 9);
    put(0, 16);
    // Padding brings the total to a multiple of 16, and a full 16 bits are added when it already
    // is one. For n = 4194304: 9n + 16 = 37748752, which divides by 16, so 16 bits of padding
    // follow. The stream then holds 10 + 4718596 bytes.
    const std::uint64_t bits = 9ull * n + 16;
    put(0, static_cast<int>(16 - bits % 16)); // 1 to 16 bits of padding
    return s;
}

void encode(benchmark::State& state, const Bytes& input) {
    // The output buffer is only as large as the input. When r is nonzero, the ratio counter
    // reports 1.0 instead of a real ratio.
    Bytes out(input.size());
    for (auto _ : state) {
        std::uint32_t written = 0;
        const int r = qm::core::LzssEncoder().encode(
            input.data(), out.data(), static_cast<std::uint32_t>(input.size()), written, 4);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
        // Set on every pass, so the value from the last pass is the one reported.
        state.counters["ratio"] = r == 0 ? static_cast<double>(written) / input.size() : 1.0;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The declared size is read once, before timing, to size the output buffer. If it fails, the
// benchmark is skipped before any pass runs.
void decode(benchmark::State& state, const Bytes& stream) {
    qm::core::LzssDecoder decoder;
    std::uint32_t size = 0;
    if (decoder.declaredSize(stream.data(), stream.size(), size) != 0) {
        state.SkipWithError("bad stream");
        return;
    }
    Bytes out(size);
    for (auto _ : state) {
        if (decoder.decode(stream.data(), stream.size(), out.data()) != 0)
            state.SkipWithError("bad stream");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Function-local statics, so each 4 MiB input is built once, outside the timed loops, and shared
// by both of its benchmarks.
const Bytes& stateImageOnce() {
    static const Bytes image = makeStateImage();
    return image;
}
const Bytes& randomBytesOnce() {
    static const Bytes random = randomBytes();
    return random;
}

void BM_CompressStateImage(benchmark::State& s) {
    encode(s, stateImageOnce());
}
void BM_UncompressStateImage(benchmark::State& s) {
    // Dereferenced without a check, so the state image must compress. The stream is built once, on
    // the first call.
    static const Bytes stream = *qm::core::lzssCompress(stateImageOnce());
    decode(s, stream);
}
void BM_CompressRandom(benchmark::State& s) {
    encode(s, randomBytesOnce());
}
void BM_UncompressRandomLiterals(benchmark::State& s) {
    static const Bytes stream = literalStream(randomBytesOnce());
    decode(s, stream);
}

BENCHMARK(BM_CompressStateImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressStateImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressRandom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressRandomLiterals)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
