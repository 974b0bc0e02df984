// The install step over a payload shaped like the eight files of the first installer (8 859 968
// bytes in 191 218 chunks of 128 and 2 bytes, stored as they are), and the payload check that
// runs before it. setup_package_bench measures the real Setup with everything it carries.
#include "setup/core/install.h"
#include "setup/core/payload.h"
#include "tests/support/temp_home.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace qm::setup;

// Shared fixture for both benchmarks. It holds a temporary home, the packed Setup file written
// into it, and the payload table read back from the packed bytes.
struct Payload {
    qm::test::TempHome home;
    fs::path installer = home.path() / "Setup";
    PayloadTable table;

    Payload() {
        const char* const kNames[] = {"/Quorva Mail",          "/Uninstall_Quorva Mail",
                                      "/QuorvaMail_help.html", "/QuorvaMail_rus.lng",
                                      "/prishol_mail.wav",     "/lib/libcrypto.so.3",
                                      "/lib/libssl.so.3",      "/budilnik.wav"};
        // Each pair is a file's size and its preferred chunk. Every size divides evenly by its
        // chunk, for example 6309376 / 128 = 49292 and 229326 / 2 = 114663, and the eight
        // quotients add up to 191218.
        const std::pair<std::size_t, std::uint32_t> shapes[] = {
            {6309376, 128}, {154112, 128},  {597248, 128}, {5296, 2},
            {13250, 2},     {1281024, 128}, {270336, 128}, {229326, 2}};
        std::vector<PackFile> files;
        for (std::size_t i = 0; i < std::size(shapes); ++i) {
            PackFile f;
            f.name = kNames[i];
            f.bytes.resize(shapes[i].first);
            // Each byte is b * 31 + i, kept to its low eight bits, so each file gets its own
            // pattern. For example, b = 9 in file 0 gives 279, stored as 23.
            for (std::size_t b = 0; b < f.bytes.size(); ++b)
                f.bytes[b] = static_cast<std::uint8_t>(b * 31 + i);
            f.preferredChunk = shapes[i].second;
            files.push_back(std::move(f));
        }
        std::vector<std::uint8_t> image(200000, 0x90);
        const auto blank = blankBlock();
        std::copy(blank.begin(), blank.end(), image.begin() + 4096);
        const auto packed = packInstaller(image, files);
        std::ofstream(installer, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed.size()));
        table = readPayloadTable(std::span(packed).subspan(4096)).table;
        fs::create_directories(home.path() / "apps");
    }
};

// Function-local static, built on the first call. The build happens before the timed loop, so its
// cost stays out of both measurements.
Payload& shared() {
    static Payload payload;
    return payload;
}

void BM_Install(benchmark::State& state) {
    Payload& p = shared();
    InstallChoice choice;
    choice.installFolder = (p.home.path() / "apps/Quorva Mail").string();
    int gaugeCalls = 0;
    for (auto _ : state) {
        // Fresh records on each pass, so no pass inherits entries from the one before.
        qm::platform::InstallRecords records;
        const InstallResult result =
            install(choice, p.table, p.installer, records, [&](int) { ++gaugeCalls; });
        benchmark::DoNotOptimize(result.filesWritten);
    }
    // Throughput counts the payload bytes once per iteration, for example 8859968 bytes times the
    // iteration count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.table.payloadBytes()));
    state.counters["chunks"] = static_cast<double>(p.table.totalChunks());
    // Total progress callbacks divided by the iteration count gives the callbacks per install.
    state.counters["gauge_calls_per_install"] =
        static_cast<double>(gaugeCalls) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Install)->Unit(benchmark::kMillisecond);

void BM_CheckPayload(benchmark::State& state) {
    Payload& p = shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(checkPayload(p.installer, p.table));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.table.payloadBytes()));
}
BENCHMARK(BM_CheckPayload)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
