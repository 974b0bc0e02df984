// What a hostile state file can cost at start-up: a 10 KB "Posl.kvd" that unpacks to 256 MiB of
// empty directory entries (refused as damaged), and the dearest directory still accepted (the
// most entries a list may hold, all empty, loaded). Time per load, and the peak memory one load
// adds
// ("peak_mib": the process's high-water mark, reset before each load).
#include "notifier/core/shared_state.h"
#include "notifier/core/state_file.h"
#include "platform/data_protection.h"
#include "tests/unit/core/state_test_image.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace qm::core;

// The high-water mark of resident memory in KiB; ResetPeak starts it again from the current use.
long peakKib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

class Folder {
public:
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "qm-bomb-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            throw std::runtime_error("no temporary folder");
        path = tmpl;
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

void load(benchmark::State& state, const std::vector<std::uint8_t>& stream, LoadOutcome expected) {
    Folder folder;
    const fs::path file = folder.path / kStateFileName;
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<long>(stream.size()));
    qm::platform::DataProtection dp(folder.path / "key", false);
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const long before = peakKib();
        state.ResumeTiming();
        {
            SharedState s;
            if (loadStateFile(s, file, dp) != expected)
                state.SkipWithError("unexpected outcome");
            benchmark::DoNotOptimize(s.imapDirectory.size());
        }
        state.PauseTiming();
        peak = std::max(peak, peakKib() - before);
        state.ResumeTiming();
    }
    state.counters["file_kib"] = static_cast<double>(stream.size()) / 1024;
    state.counters["peak_mib"] = static_cast<double>(peak) / 1024;
}

void BM_RefuseBomb(benchmark::State& state) {
    static const auto bomb = test_images::directoryBomb(256u << 20);
    load(state, bomb, LoadOutcome::Damaged);
}

void BM_LoadDearestAcceptedImage(benchmark::State& state) {
    static const auto dearest =
        test_images::emptyDirectoryImage(static_cast<std::uint32_t>(kMaxListEntries));
    load(state, dearest, LoadOutcome::Loaded);
}

BENCHMARK(BM_RefuseBomb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDearestAcceptedImage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
