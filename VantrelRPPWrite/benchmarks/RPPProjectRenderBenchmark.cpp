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

// The large session with its tracks routed: every tenth track an aux that
// takes a bus the nine tracks before it feed, one send each to a shared
// reverb bus, and physical outputs with hardware channels.
const QRBSession& largeRoutedSession() {
    static const QRBSession session = [] {
        auto routed = QRBTestSessions::largeSession();
        routed.hasRoutingData = true;
        routed.hardwarePaths = {QRBHardwarePath{.name = "Out 1-2", .channels = {1, 2}},
                                QRBHardwarePath{.name = "Out 3-4", .channels = {3, 4}}};
        routed.buses = {QRBBus{.name = "Main", .format = "stereo", .id = 1, .isPhysicalOutput = true,
                               .isDefaultMonitor = true, .hwPathIndex = 0},
                        QRBBus{.name = "Cue", .format = "stereo", .id = 2, .isPhysicalOutput = true, .hwPathIndex = 1},
                        QRBBus{.name = "Verb", .format = "stereo", .id = 3}};
        std::int64_t nextID = 4;
        for (std::size_t i = 0; i < routed.tracks.size(); ++i) {
            auto& track = routed.tracks[i];
            const auto bus = "Group " + std::to_string(i / 10);
            if (i % 10 == 9) {
                routed.buses.push_back(QRBBus{.name = bus, .format = "stereo", .id = nextID++});
                track.kind = QRBTrackKind{QRBTrackKind::aux};
                track.typeRaw.reset();
                track.input = bus;
                track.output = i % 20 == 19 ? "Cue" : "Main";
            } else {
                track.output = bus;
                track.sends = {QRBSend{.bus = "Verb", .volume = std::vector<QRBBreakpoint>{{.value = -12}}}};
            }
        }
        return routed;
    }();
    return session;
}

void renderLargeRoutedSession(benchmark::State& state) {
    ConversionOptions options;
    options.includeMutedClips = true;
    largeRoutedSession();  // built before the timed loop
    for (auto _ : state) {
        QRBToRPPAdapter adapter(largeRoutedSession(), options, MediaFileServices::platform());
        benchmark::DoNotOptimize(adapter.renderRPPProject());
    }
}

}  // namespace

BENCHMARK(renderLargeRoutedSession)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(renderLargeSession)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(renderAndWriteLargeSession)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
