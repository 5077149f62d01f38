// The Pro Tools read plus import of generated sessions with many tracks and
// clips, per clip, at growing sizes: a step that grows faster than linearly
// with the clips shows as a rising time per clip.
//   PTXImportBenchmark [largest clip count]
// The sessions are built from the block layouts of the Pro Tools 2019 sessions
// of the shared fixtures (counted track registry with rows of block type 7,
// timeline owner, rows and clip items), written to a temporary file and
// imported as the engine does (load, read phases, document assembly).
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXRead/testsupport/PTXTimelineTestBlocks.h"
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using PTXTestSessions::Bytes;

struct Shape {
    std::size_t tracks = 0;
    std::size_t clipsPerTrack = 0;
};

// One audio track per name, each with one timeline row of evenly spaced clips.
Bytes generate(const Shape& shape) {
    std::vector<std::string> names;
    std::vector<Bytes> registryRows;
    std::vector<Bytes> timelineRows;
    for (std::size_t t = 0; t < shape.tracks; ++t) {
        names.push_back("Track " + std::to_string(t + 1));
        registryRows.push_back(PTXTestSessions::countedRegistryRow(7, 0, names.back(), 54));
        std::vector<Bytes> items;
        items.reserve(shape.clipsPerTrack);
        for (std::size_t c = 0; c < shape.clipsPerTrack; ++c)
            items.push_back(PTXTimelineTestBlocks::clipItem({.regionIndex = static_cast<std::uint32_t>(c % 50),
                                                             .position = 48'000 * c,
                                                             .colourLow = static_cast<std::uint8_t>(c % 20),
                                                             .colourHigh = 0}));
        timelineRows.push_back(PTXTimelineTestBlocks::timelineRow(names.back(), items));
    }
    return PTXTestSessions::session({PTXTestSessions::audioSettings(118, 24, 48'000, 0, 24),
                                     PTXTestSessions::countedRegistry(names, registryRows),
                                     PTXTimelineTestBlocks::timelineOwner(timelineRows)});
}

struct Figures {
    double seconds = 0;
    std::size_t tracks = 0;
    std::size_t clips = 0;
};

Figures importOnce(const fs::path& file) {
    const auto start = Clock::now();
    const auto conversion = PTXToQRBAdapter::convert({.sessionURL = file});
    Figures figures{.seconds = std::chrono::duration<double>(Clock::now() - start).count(),
                    .tracks = conversion.session.tracks.size()};
    for (const auto& track : conversion.session.tracks) figures.clips += track.clips.size();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t largest = argc > 1 ? std::stoul(argv[1]) : 128'000;
    const fs::path file = fs::temp_directory_path() / ("vantrel-ptx-import-" + std::to_string(::getpid()) + ".ptx");
    std::printf("%8s %8s %10s %10s %12s %12s\n", "tracks", "clips", "file KB", "import s", "us per clip", "best of");
    for (std::size_t clips = 2'000; clips <= largest; clips *= 4) {
        const Shape shape{.tracks = std::max<std::size_t>(10, clips / 200), .clipsPerTrack = 0};
        const Shape sized{.tracks = shape.tracks, .clipsPerTrack = clips / shape.tracks};
        const Bytes bytes = generate(sized);
        PlatformFileIO::writeDurably(bytes, file);
        const int runs = clips <= 32'000 ? 5 : 3;
        Figures best{.seconds = 1e9};
        for (int run = 0; run < runs; ++run) {
            const Figures figures = importOnce(file);
            if (figures.seconds < best.seconds) best = figures;
        }
        if (best.clips != sized.tracks * sized.clipsPerTrack)
            std::fprintf(stderr, "warning: %zu clips imported, %zu generated\n", best.clips, sized.tracks * sized.clipsPerTrack);
        std::printf("%8zu %8zu %10.0f %10.4f %12.3f %12d\n", best.tracks, best.clips,
                    static_cast<double>(bytes.size()) / 1024.0, best.seconds, best.seconds * 1e6 / static_cast<double>(best.clips),
                    runs);
    }
    fs::remove(file);
    return 0;
}
