// Writes the notifier's two default sounds as PCM WAVE files:
//   prishol_mail.wav  new mail: a soft two-note chime, mono, 11025 Hz, 8-bit
//   budilnik.wav      reminder: two bursts of three short beeps, mono, 22050 Hz, 16-bit
// Usage: gen_wav <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Format {
    std::uint32_t rate = 0;
    std::uint16_t bits = 0; // 8 (unsigned samples) or 16 (signed)
};

// A tone made of partials of a fundamental, each with its own share and decay.
struct Partial {
    double multiple = 1;
    double share = 1;
    double decay = 0; // e-folding time in seconds; 0 holds the level
};

void addTone(std::vector<double>& samples, std::uint32_t rate, double start, double length,
             double frequency, double level, std::initializer_list<Partial> partials, double attack,
             double release) {
    const auto first = static_cast<std::size_t>(start * rate);
    const auto count = static_cast<std::size_t>(length * rate);
    if (samples.size() < first + count)
        samples.resize(first + count, 0.0);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        // Raised-cosine edges: no clicks at either end.
        double edge = 1;
        if (t < attack)
            edge = 0.5 - 0.5 * std::cos(std::numbers::pi * t / attack);
        else if (length - t < release)
            edge = 0.5 - 0.5 * std::cos(std::numbers::pi * (length - t) / release);
        double value = 0;
        for (const Partial& p : partials) {
            const double decay = p.decay > 0 ? std::exp(-t / p.decay) : 1.0;
            value += p.share * decay * std::sin(2 * std::numbers::pi * frequency * p.multiple * t);
        }
        samples[first + n] += level * edge * value;
    }
}

// Ding-dong: E6 then C6, bell-like partials dying away; about 0.65 s.
std::vector<double> mailChime(std::uint32_t rate) {
    std::vector<double> s;
    const std::initializer_list<Partial> bell = {
        {1.0, 0.75, 0.22}, {2.0, 0.18, 0.10}, {3.0, 0.07, 0.05}};
    addTone(s, rate, 0.00, 0.40, 1318.51, 0.55, bell, 0.010, 0.06);
    addTone(s, rate, 0.17, 0.48, 1046.50, 0.60, bell, 0.010, 0.10);
    return s;
}

// An alarm clock: three quick beeps, a pause, three more; about 1.4 s.
std::vector<double> alarmBeeps(std::uint32_t rate) {
    std::vector<double> s;
    const std::initializer_list<Partial> beep = {{1.0, 0.80, 0}, {3.0, 0.15, 0}, {5.0, 0.05, 0}};
    for (const double group : {0.0, 0.72})
        for (const double at : {0.0, 0.15, 0.30})
            addTone(s, rate, group + at, 0.09, 2093.0, 0.5, beep, 0.008, 0.012);
    s.resize(static_cast<std::size_t>(1.4 * rate), 0.0);
    return s;
}

void putLe(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string wave(const Format& f, std::vector<double> samples) {
    const std::uint16_t channels = 1;
    const std::uint16_t blockAlign = channels * f.bits / 8;
    if (f.bits == 8 && samples.size() % 2 != 0)
        samples.push_back(0.0); // RIFF chunks are padded to even sizes; keep the data chunk whole
    std::string data;
    for (const double v : samples) {
        const double clamped = std::clamp(v, -1.0, 1.0);
        if (f.bits == 8)
            putLe(data, static_cast<std::uint32_t>(128 + std::lround(clamped * 127)), 1);
        else
            putLe(
                data,
                static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767))),
                2);
    }
    std::string out = "RIFF";
    putLe(out, static_cast<std::uint32_t>(4 + 8 + 16 + 8 + data.size()), 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2); // PCM
    putLe(out, channels, 2);
    putLe(out, f.rate, 4);
    putLe(out, f.rate * blockAlign, 4);
    putLe(out, blockAlign, 2);
    putLe(out, f.bits, 2);
    out += "data";
    putLe(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

bool writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "gen_wav: cannot write %s\n", file.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen_wav <output folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const Format mail{11025, 8};
    const Format alarm{22050, 16};
    const bool ok = writeFile(folder / "prishol_mail.wav", wave(mail, mailChime(mail.rate))) &&
                    writeFile(folder / "budilnik.wav", wave(alarm, alarmBeeps(alarm.rate)));
    return ok ? 0 : 1;
}
