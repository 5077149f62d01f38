// Render and write the REAPER project of the large synthetic session (1,000
// tracks, 100,000 clips) on one thread. Built with -DVANTREL_BUILD_BENCHMARKS=ON.
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

const QRBSession& largeSession() {
    static const QRBSession session = QRBTestSessions::largeSession();
    return session;
}

void renderAndWriteLargeSession(benchmark::State& state) {
    const auto target = std::filesystem::temp_directory_path() / "vantrel-rpp-render-benchmark.rpp";
    ConversionOptions options;
    options.includeMutedClips = true;
    std::size_t bytes = 0;
    largeSession();  // built before the timed loop
    for (auto _ : state) {
        // No media folders: media placement only names files, nothing is copied or merged.
        QRBToRPPAdapter adapter(largeSession(), options, MediaFileServices::platform());
        const auto text = adapter.renderRPPProject();
        PlatformFileIO::writeDurably(std::string_view(text), target);
        bytes = text.size();
    }
    std::filesystem::remove(target);
    state.counters["projectBytes"] = static_cast<double>(bytes);
}

// The render alone, to tell it from the durable write of the 64 MB text.
void renderLargeSession(benchmark::State& state) {
    ConversionOptions options;
    options.includeMutedClips = true;
    largeSession();  // built before the timed loop
    for (auto _ : state) {
        QRBToRPPAdapter adapter(largeSession(), options, MediaFileServices::platform());
        benchmark::DoNotOptimize(adapter.renderRPPProject());
    }
}

}  // namespace

BENCHMARK(renderLargeSession)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(renderAndWriteLargeSession)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
